# The job count of the build scripts (sourced by them): "-j N", "-jN", "--jobs N" or
# "--jobs=N" among their words; without one, CMAKE_BUILD_PARALLEL_LEVEL when set, else one per
# processor.
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

# take_job_option WORDS...: when the first word is a job-count option, takes the count from it
# (and the word after it); taken tells how many words it took, 0 when it is none. Fails when
# the option's count is missing.
take_job_option() {
    taken=0
    case "$1" in
        -j|--jobs) [ $# -ge 2 ] || return 1; jobs=$2; taken=2 ;;
        -j*) jobs=${1#-j}; taken=1 ;;
        --jobs=*) jobs=${1#--jobs=}; taken=1 ;;
    esac
}

# Ends the script when the count is not a positive number.
check_jobs() {
    case "$jobs" in
        ''|*[!0-9]*|0) echo "$0: the job count must be a positive number: '$jobs'" >&2; exit 2 ;;
    esac
}
