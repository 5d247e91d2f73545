# The expected numbers of the Holm cases in tests/method_statistics_test.cpp,
# from R's p.adjust. Run by hand (Debian: r-base-core):
#
#     Rscript tests/r/holm_fixtures.R
#
# and compare the rows it prints with the test's table. The families hold
# ties, a running maximum that lifts a later value, and values capped at 1.

families <- list(
    mixed = c(0.01, 0.04, 0.03, 0.005, 0.04, 0.5, 0.3),
    lifted = c(0.02, 0.001, 0.6),
    single = c(0.2),
    tied = c(0.04, 0.04, 0.04),
    capped = c(0.4, 0.45, 0.9)
)

for (name in names(families)) {
    p <- families[[name]]
    cat(name, ": ", paste(formatC(p.adjust(p, method = "holm"), digits = 12, format = "g"), collapse = ", "),
        "\n", sep = "")
}
