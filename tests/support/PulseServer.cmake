# SPDX-License-Identifier: GPL-3.0-or-later
# The tests' shared PulseAudio server (started by scripts/pulse-server).
# Include this file from any test folder, then either
#   tollisk_add_test(name SOURCES ... PROPERTIES ${TOLLISK_PULSE_PROPERTIES})
# for GoogleTest programs, or
#   tollisk_use_pulse_server(test ...)
# for tests made with add_test. Either way the tests require the fixture
# `pulse_server` (ctest starts the server before them and stops it after the
# last one) and run with PULSE_CLIENTCONFIG pointing at the server, which every
# PulseAudio client (paplay, parec, pactl, the program itself, ALSA's pulse
# plugin) honours. The server's default source is the 440 Hz sine "sine440";
# its null sink is "nullsink", recorded back through "nullsink.monitor".
set(TOLLISK_PULSE_DIR "${CMAKE_BINARY_DIR}/pulse-server")
set(TOLLISK_PULSE_SCRIPT "${PROJECT_SOURCE_DIR}/scripts/pulse-server")
set(TOLLISK_PULSE_CLIENTCONFIG "${TOLLISK_PULSE_DIR}/client.conf")
set(TOLLISK_PULSE_SERVER "unix:${TOLLISK_PULSE_DIR}/run/pulse/native")
set(TOLLISK_PULSE_PROPERTIES
  FIXTURES_REQUIRED pulse_server
  ENVIRONMENT_MODIFICATION "PULSE_CLIENTCONFIG=set:${TOLLISK_PULSE_CLIENTCONFIG}")

function(tollisk_use_pulse_server)
  foreach(test ${ARGN})
    set_property(TEST ${test} APPEND PROPERTY FIXTURES_REQUIRED pulse_server)
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT_MODIFICATION
      "PULSE_CLIENTCONFIG=set:${TOLLISK_PULSE_CLIENTCONFIG}")
  endforeach()
endfunction()

# The tests' shared PipeWire server with its pulse server (started by
# scripts/pipewire-server): fixture `pipewire_server`. Its default source is
# the null sink's monitor, with a steady 440 Hz tone playing into the sink.
# Tests that run against both servers take TOLLISK_PIPEWIRE_PROPERTIES as well
# and hand TOLLISK_PIPEWIRE_CLIENTCONFIG to the clients meant for PipeWire.
set(TOLLISK_PIPEWIRE_DIR "${CMAKE_BINARY_DIR}/pipewire-server")
set(TOLLISK_PIPEWIRE_SCRIPT "${PROJECT_SOURCE_DIR}/scripts/pipewire-server")
set(TOLLISK_PIPEWIRE_CLIENTCONFIG "${TOLLISK_PIPEWIRE_DIR}/client.conf")
set(TOLLISK_PIPEWIRE_PROPERTIES
  FIXTURES_REQUIRED pipewire_server
  ENVIRONMENT_MODIFICATION "TOLLISK_PIPEWIRE_CLIENTCONFIG=set:${TOLLISK_PIPEWIRE_CLIENTCONFIG}")
# Both shared servers, for tests run against each: the fixture `sound_servers`
# is set up by both start tests. The PipeWire server's client settings reach
# such a test program as the definition TOLLISK_PIPEWIRE_CLIENTCONFIG.
set(TOLLISK_BOTH_SERVERS_PROPERTIES
  FIXTURES_REQUIRED sound_servers
  ENVIRONMENT_MODIFICATION "PULSE_CLIENTCONFIG=set:${TOLLISK_PULSE_CLIENTCONFIG}")
