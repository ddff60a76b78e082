# Sourced by the scripts that build.

# A path as it is best shown: relative to the current directory when it is
# inside it, otherwise absolute.
shown_path() {
    local path
    path=$(realpath -m "$1")
    case "$path" in
        "$PWD"/*) echo "${path#"$PWD"/}" ;;
        *) echo "$path" ;;
    esac
}

# Runs a configure or build command with its output in a log file. When
# standard error is a terminal, one line there shows the build's progress
# (make's percentage) and is cleared at the end; elsewhere nothing is
# printed. When the command fails, the end of the log is shown, folded to
# 80 columns, and the status is returned.
#
#   logged LABEL LOG COMMAND...
logged() {
    local label=$1 log=$2 status=0
    shift 2
    mkdir -p "$(dirname "$log")"
    if [ -t 2 ]; then
        printf '%s ...' "$label" >&2
        # The percentage make prints at the start of each step.
        ("$@" 2>&1 | tee "$log" | while IFS= read -r line; do
            if [[ $line =~ ^\[\ *([0-9]+)%\] ]]; then
                printf '\r\033[K%s ... %s%%' "$label" "${BASH_REMATCH[1]}" >&2
            fi
        done
        exit "${PIPESTATUS[0]}") || status=$?
        printf '\r\033[K' >&2
    else
        "$@" >"$log" 2>&1 || status=$?
    fi
    if [ "$status" -ne 0 ]; then
        echo "$label failed (status $status); the end of $(shown_path "$log"):" >&2
        tail -n 40 "$log" | fold -w 80 >&2
    fi
    return "$status"
}
