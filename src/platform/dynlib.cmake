# The dynamic library class: the only place that calls dlopen, dlsym and dlclose.
target_sources(tollisk_platform PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/DynamicLibrary.cpp)
