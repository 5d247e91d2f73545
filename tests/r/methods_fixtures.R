# The expected numbers of tests/method_statistics_test.cpp, from R's glm
# (binomial, probit link) and t.test. Run by hand (Debian: r-base-core):
#
#     Rscript tests/r/methods_fixtures.R
#
# and paste the rows it prints into the test's tables.
#
# The psychometric function: P(comparison looks longer | x) =
# Phi(intercept + slope x), one row per comparison length with k
# "comparison" answers of n.

fixtures <- list(
    # Constant stimuli: nine lengths, ten presentations each.
    constant = data.frame(x = seq(130, 170, 5), n = rep(10, 9), k = c(0, 1, 1, 3, 5, 6, 8, 9, 10)),
    # A staircase's presentations: crowded near the PSE, uneven counts.
    staircase = data.frame(x = c(140, 144, 146, 148, 150, 152, 154, 158), n = c(1, 3, 6, 9, 8, 5, 2, 1),
                           k = c(0, 0, 2, 4, 5, 4, 2, 1)),
    # An inconsistent observer on five lengths: a poor fit, p inside (0, 1).
    inconsistent = data.frame(x = c(120, 135, 150, 165, 180), n = c(8, 8, 8, 8, 8), k = c(2, 5, 1, 6, 6))
)

num <- function(v) formatC(v, digits = 12, format = "g")

# The 95 % profile-likelihood interval of the PSE p = -intercept / slope:
# with the PSE held at p the model is Phi(slope (x - p)), a one-parameter
# GLM; the ends are where its deviance exceeds the full model's by
# qchisq(0.95, 1).
profileInterval <- function(d, fit, pse, se) {
    excess <- function(p) {
        held <- glm(cbind(k, n - k) ~ 0 + I(x - p), family = binomial(link = "probit"), data = d,
                    control = glm.control(epsilon = 1e-14, maxit = 100))
        deviance(held) - deviance(fit) - qchisq(0.95, 1)
    }
    low <- uniroot(excess, c(pse - 10 * se, pse), tol = 1e-10)$root
    high <- uniroot(excess, c(pse, pse + 10 * se), tol = 1e-10)$root
    c(low, high)
}

cat("// name, intercept, slope, intercept se, slope se, slope low, slope high, deviance, df, p,\n")
cat("// pse, pse se (delta method), profile low, profile high\n")
for (name in names(fixtures)) {
    d <- fixtures[[name]]
    fit <- glm(cbind(k, n - k) ~ x, family = binomial(link = "probit"), data = d,
               control = glm.control(epsilon = 1e-14, maxit = 100))
    b <- coef(fit)
    v <- vcov(fit)
    ci <- confint.default(fit)
    pse <- -b[1] / b[2]
    g <- c(-1 / b[2], b[1] / b[2]^2)
    se <- sqrt(drop(t(g) %*% v %*% g))
    profile <- profileInterval(d, fit, pse, se)
    cat(sprintf("{\"%s\", %s, %s, %s, %s, %s, %s, %s, %d, %s, %s, %s, %s, %s},\n", name, num(b[1]), num(b[2]),
                num(sqrt(v[1, 1])), num(sqrt(v[2, 2])), num(ci[2, 1]), num(ci[2, 2]), num(deviance(fit)),
                df.residual(fit), num(pchisq(deviance(fit), df.residual(fit), lower.tail = FALSE)), num(pse), num(se),
                num(profile[1]), num(profile[2])))
}

# Adjustment: final settings of ascending and descending starts; the mean
# of all with its t-interval, and Welch's test of ascending - descending.
ascending <- c(141, 146, 139, 144, 143, 140)
descending <- c(149, 152, 147, 155, 150, 148)
all <- t.test(c(ascending, descending))
w <- t.test(ascending, descending, var.equal = FALSE)
cat("// adjustment: mean, ci-low, ci-high; ascending - descending: difference, se, df, ci-low, ci-high, t, p\n")
cat(sprintf("%s, %s, %s, %s, %s, %s, %s, %s, %s, %s\n", num(mean(c(ascending, descending))), num(all$conf.int[1]),
            num(all$conf.int[2]), num(mean(ascending) - mean(descending)), num(unname(w$stderr)),
            num(unname(w$parameter)), num(w$conf.int[1]), num(w$conf.int[2]), num(unname(w$statistic)),
            num(w$p.value)))

# Limits: transition points of descending (upper) and ascending (lower)
# series. The PSE (upper + lower) / 2 has the interval of half the sum of
# two independent means; t.test of upper against -lower gives the sum's
# Welch interval, which halves.
upper <- c(152.5, 157.5, 152.5, 162.5)
lower <- c(137.5, 142.5, 132.5, 142.5, 137.5)
s <- t.test(upper, -lower, var.equal = FALSE)
cat("// limits: pse, se, df, ci-low, ci-high\n")
cat(sprintf("%s, %s, %s, %s, %s\n", num(unname(s$estimate[1] - s$estimate[2]) / 2), num(unname(s$stderr) / 2),
            num(unname(s$parameter)), num(s$conf.int[1] / 2), num(s$conf.int[2] / 2)))
