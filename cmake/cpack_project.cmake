# Read by cpack as it packages. Each Debian package's description begins with
# a summary of its own; CPack would put the project's one summary before it,
# the same first line for all three packages, unless there is none.
unset(CPACK_PACKAGE_DESCRIPTION_SUMMARY)
