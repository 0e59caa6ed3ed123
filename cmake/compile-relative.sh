#!/bin/sh
# compile-relative.sh TOP BUILD COMMAND...: runs a compile command with the paths that lie in the
# checkout (TOP) or the build folder (BUILD) given relative to the folder the command runs in:
# the source file, and the folders of -I, -iquote, -isystem and -include. The compiler writes
# the names it was given into what it makes (debug information, assertion texts, the
# sanitizers' source locations), so the objects name no folder of the machine they were built
# on. Definitions (-D) are passed as they stand. COMMAND is the compiler, or a launcher such as
# ccache followed by the compiler.
top=$1
build=$2
shift 2
here=$(pwd -P)
toTop=$(realpath -m --relative-to="$here" "$top")
toBuild=$(realpath -m --relative-to="$here" "$build")

# The path in $1 as the command should see it, in $path.
relative() {
    case $1 in
        "$build"/*) path=$toBuild/${1#"$build"/} ;;
        "$top"/*) path=$toTop/${1#"$top"/} ;;
        *) path=$1 ;;
    esac
}

count=$#
while [ "$count" -gt 0 ]; do
    arg=$1
    shift
    count=$((count - 1))
    case $arg in
        -I/* | -iquote/* | -isystem/*)
            for option in -isystem -iquote -I; do
                case $arg in
                    "$option"/*)
                        relative "${arg#"$option"}"
                        arg=$option$path
                        break
                        ;;
                esac
            done
            ;;
        /*)
            relative "$arg"
            arg=$path
            ;;
    esac
    set -- "$@" "$arg"
done
exec "$@"
