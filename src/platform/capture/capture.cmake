# Real capture: the buffer queue both backends share, the backends that were
# found, and the device that chooses between them. Included by the platform
# folder's CMakeLists; each backend drops out when its library is absent.
find_package(Threads REQUIRED)
target_sources(tollisk_platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CCaptureQueue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CWaveInDevice.cpp)
target_link_libraries(tollisk_platform PUBLIC Threads::Threads)
if(TOLLISK_WITH_PULSE)
  target_sources(tollisk_platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/CPulseWaveIn.cpp)
  target_link_libraries(tollisk_platform PUBLIC PkgConfig::PULSE)
  target_compile_definitions(tollisk_platform PUBLIC TOLLISK_HAVE_PULSE=1)
endif()
if(TOLLISK_WITH_ALSA)
  target_sources(tollisk_platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/CAlsaWaveIn.cpp)
  target_link_libraries(tollisk_platform PUBLIC PkgConfig::ALSA)
  target_compile_definitions(tollisk_platform PUBLIC TOLLISK_HAVE_ALSA=1)
endif()
