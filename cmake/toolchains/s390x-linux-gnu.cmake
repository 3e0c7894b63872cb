# Cross build for s390x Linux; see debian-cross.cmake.
set(VEK_CROSS_ARCH s390x)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
