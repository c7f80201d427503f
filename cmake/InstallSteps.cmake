# Run by `cmake --install` once the prefix is known, with the variables set
# just before it in Install.cmake.

# The desktop entry names the installed app by its full path, as one quoted
# argument of its Exec line. A per cent sign cannot be written there: it
# starts a field code, which desktops do not expand inside quotes.
set(app "${CMAKE_INSTALL_PREFIX}/bin/${halvo_app_name}")
if(app MATCHES "%")
  message(FATAL_ERROR "The install prefix holds a per cent sign, which a desktop entry cannot name: "
    "${CMAKE_INSTALL_PREFIX}")
endif()

# Hosts look for a user's plug-ins in ~/.vst3 and ~/.lv2, not under ~/.local.
cmake_path(SET prefix NORMALIZE "${CMAKE_INSTALL_PREFIX}/")
if(NOT "$ENV{HOME}" STREQUAL "")
  cmake_path(SET user_prefix NORMALIZE "$ENV{HOME}/.local/")
endif()
if(DEFINED user_prefix AND prefix STREQUAL user_prefix)
  set(vst3_dir "$ENV{HOME}/.vst3")
  set(lv2_dir "$ENV{HOME}/.lv2")
else()
  set(vst3_dir "${CMAKE_INSTALL_PREFIX}/lib/vst3")
  set(lv2_dir "${CMAKE_INSTALL_PREFIX}/lib/lv2")
endif()
file(INSTALL "${halvo_vst3_bundle}" DESTINATION "${vst3_dir}" USE_SOURCE_PERMISSIONS)
file(INSTALL "${halvo_lv2_bundle}" DESTINATION "${lv2_dir}" USE_SOURCE_PERMISSIONS)

# Inside the quotes a double quote, backquote or dollar sign takes a backslash
# (CMake installs nowhere whose path holds a backslash); the file's own
# escaping then doubles every backslash and writes line breaks, tabs and
# carriage returns as \n, \t and \r.
set(exec "${app}")
string(REPLACE "\"" "\\\\\"" exec "${exec}")
string(REPLACE "`" "\\\\`" exec "${exec}")
string(REPLACE "$" "\\\\$" exec "${exec}")
string(REPLACE "\n" "\\n" exec "${exec}")
string(REPLACE "\t" "\\t" exec "${exec}")
string(REPLACE "\r" "\\r" exec "${exec}")
set(HALVO_EXEC "\"${exec}\"")
set(HALVO_APP_ID "${halvo_app_id}")
configure_file("${halvo_desktop_template}" "${halvo_desktop_entry}" @ONLY)
file(INSTALL "${halvo_desktop_entry}" DESTINATION "${CMAKE_INSTALL_PREFIX}/share/applications")
