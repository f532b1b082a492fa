# Check helpers shared by the package check and the install test (sourced).
# Each check counts into `passed` or `failed` and names what failed; the
# caller prints the totals and exits non-zero when `failed` is not 0.
passed=0
failed=0
check() { # description, then a command that succeeds when the check holds
    local what=$1
    shift
    if "$@"; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAIL: $what"
    fi
}
same() { # description, expected text, actual text
    if [ "$2" == "$3" ]; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAIL: $1"
        diff <(echo "$2") <(echo "$3") | sed 's/^/    /' || true
    fi
}
