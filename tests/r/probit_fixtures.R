# The expected numbers of tests/cumulative_probit_test.cpp and
# tests/group_statistics_test.cpp, from R's ordinal::clm (probit link) and
# t.test. Run by hand (Debian: r-base-core r-cran-ordinal):
#
#     Rscript tests/r/probit_fixtures.R
#
# and paste the rows it prints into the tests' tables.
#
# clm's model is P(Y <= j | x) = Phi(theta_j - beta x), with Y the rating
# 1 ("much longer") .. 7 ("much shorter"); factor() keeps only the ratings
# chosen, so a category never chosen is merged as in mlstim's fit.

suppressPackageStartupMessages(library(ordinal))

# A fixture: a comparison length and the count of each rating 1..7 there.
fixture <- function(rows) {
    m <- matrix(unlist(rows), ncol = 8, byrow = TRUE)
    d <- data.frame()
    for (i in seq_len(nrow(m))) {
        for (r in 1:7) {
            if (m[i, r + 1] > 0) d <- rbind(d, data.frame(x = m[i, 1], rating = r, count = m[i, r + 1]))
        }
    }
    d
}

fixtures <- list(
    # One observer, nine lengths, three ratings each.
    typical = fixture(list(
        c(110, 2, 1, 0, 0, 0, 0, 0), c(120, 1, 2, 0, 0, 0, 0, 0), c(130, 0, 2, 1, 0, 0, 0, 0),
        c(140, 0, 1, 2, 0, 0, 0, 0), c(150, 0, 0, 2, 1, 0, 0, 0), c(160, 0, 0, 1, 2, 0, 0, 0),
        c(170, 0, 0, 0, 2, 1, 0, 0), c(180, 0, 0, 0, 0, 2, 1, 0), c(190, 0, 0, 0, 0, 0, 2, 1))),
    # "Same length" (4) never chosen: boundaries 3 and 4 coincide.
    empty_middle = fixture(list(
        c(110, 1, 2, 0, 0, 0, 0, 0), c(120, 0, 2, 1, 0, 0, 0, 0), c(130, 0, 1, 2, 0, 0, 0, 0),
        c(140, 0, 0, 2, 0, 1, 0, 0), c(150, 0, 0, 2, 0, 1, 0, 0), c(160, 0, 0, 0, 0, 2, 1, 0),
        c(170, 0, 0, 0, 0, 1, 2, 0), c(180, 0, 0, 0, 0, 0, 2, 1), c(190, 0, 0, 0, 0, 0, 1, 2))),
    # A steep observer whose categories overlap only a little (2 and 6
    # never chosen): close to separation, still a finite maximum.
    near_separation = fixture(list(
        c(110, 3, 0, 0, 0, 0, 0, 0), c(120, 3, 0, 0, 0, 0, 0, 0), c(130, 2, 0, 1, 0, 0, 0, 0),
        c(140, 1, 0, 1, 1, 0, 0, 0), c(150, 0, 0, 1, 1, 1, 0, 0), c(160, 0, 0, 0, 1, 1, 0, 1),
        c(170, 0, 0, 0, 0, 1, 0, 2), c(180, 0, 0, 0, 0, 0, 0, 3), c(190, 0, 0, 0, 0, 0, 0, 3))),
    # Pooled ratings of a class, inward figure: many ratings per length.
    pooled = fixture(list(
        c(110, 10, 12, 6, 2, 0, 0, 0), c(120, 5, 10, 9, 4, 2, 0, 0), c(130, 2, 6, 9, 7, 4, 2, 0),
        c(140, 0, 2, 6, 9, 8, 4, 1), c(150, 0, 1, 3, 7, 10, 7, 2), c(160, 0, 0, 1, 4, 10, 10, 5),
        c(170, 0, 0, 0, 2, 7, 12, 9), c(180, 0, 0, 0, 1, 4, 11, 14), c(190, 0, 0, 0, 0, 2, 9, 19))),
    # An inconsistent observer: a poor fit, so p lies well inside (0, 1).
    inconsistent = fixture(list(
        c(110, 2, 0, 0, 0, 1, 0, 0), c(120, 0, 0, 1, 1, 0, 0, 1), c(130, 1, 1, 0, 0, 0, 1, 0),
        c(140, 0, 1, 1, 0, 1, 0, 0), c(150, 1, 0, 0, 2, 0, 0, 0), c(160, 0, 0, 1, 0, 0, 1, 1),
        c(170, 0, 1, 0, 0, 1, 0, 1), c(180, 0, 0, 1, 0, 0, 1, 1), c(190, 0, 0, 0, 0, 1, 1, 1))),
    # Five unevenly spaced lengths, rating 1 never chosen.
    uneven = fixture(list(
        c(130, 0, 2, 2, 0, 0, 0, 0), c(145, 0, 0, 2, 2, 0, 0, 0), c(150, 0, 0, 0, 2, 1, 0, 0),
        c(155, 0, 0, 0, 1, 2, 1, 0), c(170, 0, 0, 0, 0, 1, 2, 1)))
)

# The 95 % profile-likelihood interval of the PSE, by R's own optimiser:
# with the PSE held at p, the model is eta_j = d_j - beta (x - p) with
# (d_3 + d_4) / 2 = 0 (d_j = theta_j - beta p); the interval's ends are
# where twice the fall of the maximised log-likelihood reaches
# qchisq(0.95, 1).
profileInterval <- function(d, chosen, index, fit, pse, se) {
    k <- length(chosen)
    y <- match(d$rating, chosen)
    w <- d$count
    x <- d$x
    maximum <- as.numeric(logLik(fit))
    negative <- function(par, at) {
        b <- par[k - 1]
        sums <- c(0, cumsum(exp(par[seq_len(k - 2)])))
        theta <- sums - (sums[index[3]] + sums[index[4]]) / 2
        high <- c(theta, Inf)[y] - b * (x - at)
        low <- c(-Inf, theta)[y] - b * (x - at)
        # From the upper tail where the interval lies above 0, to keep digits.
        prob <- ifelse(low > 0, pnorm(low, lower.tail = FALSE) - pnorm(high, lower.tail = FALSE),
                       pnorm(high) - pnorm(low))
        -sum(w * log(prob))
    }
    start <- c(log(diff(fit$alpha)), unname(fit$beta))
    excess <- function(p) {
        best <- optim(start, negative, at = p, method = "BFGS", control = list(reltol = 1e-15, maxit = 10000))
        best <- optim(best$par, negative, at = p, method = "Nelder-Mead", control = list(reltol = 1e-15, maxit = 20000))
        best <- optim(best$par, negative, at = p, method = "BFGS", control = list(reltol = 1e-15, maxit = 10000))
        2 * (maximum + best$value) - qchisq(0.95, 1)
    }
    low <- uniroot(excess, c(pse - 8 * se, pse), tol = 1e-10)$root
    high <- uniroot(excess, c(pse, pse + 8 * se), tol = 1e-10)$root
    c(low, high)
}

control <- clm.control(gradTol = 1e-10, relTol = 1e-12, maxIter = 1000)
z <- qnorm(0.975)
num <- function(v) formatC(v, digits = 12, format = "g")

cat("// name, slope, boundaries 1..6 (NaN where absent), log-likelihood, deviance, df, p, pse, se,\n")
cat("// delta-method low, high, profile-likelihood low, high\n")
for (name in names(fixtures)) {
    d <- fixtures[[name]]
    fit <- clm(factor(rating, ordered = TRUE) ~ x, weights = count, data = d, link = "probit", control = control)
    chosen <- sort(unique(d$rating))
    k <- length(chosen)
    theta <- fit$alpha
    beta <- unname(fit$beta)
    # Boundary j: the one above the highest chosen rating <= j.
    index <- sapply(1:6, function(j) { i <- max(c(0, which(chosen <= j))); if (i >= 1 && i < k) i else NA })
    boundaries <- sapply(index, function(i) if (is.na(i)) NaN else theta[i])
    saturated <- 0
    for (x in unique(d$x)) {
        n <- d$count[d$x == x]
        saturated <- saturated + sum(n * log(n / sum(n)))
    }
    ll <- as.numeric(logLik(fit))
    deviance <- 2 * (saturated - ll)
    df <- length(unique(d$x)) * (k - 1) - k
    p <- pchisq(deviance, df, lower.tail = FALSE)
    pse <- (boundaries[3] + boundaries[4]) / (2 * beta)
    g <- rep(0, k)
    g[index[3]] <- g[index[3]] + 1 / (2 * beta)
    g[index[4]] <- g[index[4]] + 1 / (2 * beta)
    g[k] <- -pse / beta
    se <- sqrt(drop(t(g) %*% vcov(fit) %*% g))
    profile <- profileInterval(d, chosen, index, fit, pse, se)
    cat(sprintf("{\"%s\", %s, {%s}, %s, %s, %d, %s, %s, %s, %s, %s, %s, %s},\n", name, num(beta),
                paste(sapply(boundaries, function(b) if (is.nan(b)) "NaN" else num(b)), collapse = ", "),
                num(ll), num(deviance), df, num(p), num(pse), num(se), num(pse - z * se), num(pse + z * se),
                num(profile[1]), num(profile[2])))
}

# The covariance of the typical fit (boundaries, then slope), row by row.
d <- fixtures$typical
fit <- clm(factor(rating, ordered = TRUE) ~ x, weights = count, data = d, link = "probit", control = control)
cat("// covariance of typical\n")
v <- vcov(fit)
for (i in seq_len(nrow(v))) cat(sprintf("{%s},\n", paste(num(v[i, ]), collapse = ", ")))

# Group statistics: one sample against 0, and paired.
samples <- list(
    illusions = c(15.2, 9.8, 22.1, 12.4, 18.9, 7.3, 14.6, 25.0, 11.1, 16.7, 19.4, 13.8),
    two = c(4.0, 10.0),
    mixed = c(-3.5, 2.25, 0.5, -1.75, 4.0, -0.25)
)
cat("// name, n, mean, sd, se, ci-low, ci-high, t, df, p, dz\n")
for (name in names(samples)) {
    v <- samples[[name]]
    tt <- t.test(v, mu = 0)
    cat(sprintf("{\"%s\", %d, %s, %s, %s, %s, %s, %s, %s, %s, %s},\n", name, length(v), num(mean(v)), num(sd(v)),
                num(sd(v) / sqrt(length(v))), num(tt$conf.int[1]), num(tt$conf.int[2]), num(unname(tt$statistic)),
                num(unname(tt$parameter)), num(tt$p.value), num(mean(v) / sd(v))))
}

inward <- c(138.2, 141.5, 135.0, 144.8, 139.9, 136.4, 142.7, 140.1)
outward <- c(162.4, 158.0, 170.3, 165.1, 159.8, 168.6, 161.2, 166.9)
tt <- t.test(outward, inward, paired = TRUE)
dif <- outward - inward
cat("// paired outward - inward: n, mean difference, sd, se, ci-low, ci-high, t, df, p, dz\n")
cat(sprintf("{%d, %s, %s, %s, %s, %s, %s, %s, %s, %s},\n", length(dif), num(mean(dif)), num(sd(dif)),
            num(sd(dif) / sqrt(length(dif))), num(tt$conf.int[1]), num(tt$conf.int[2]), num(unname(tt$statistic)),
            num(unname(tt$parameter)), num(tt$p.value), num(mean(dif) / sd(dif))))
