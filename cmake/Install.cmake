# What `cmake --install` puts in place: the app and halvo-render in bin/, the
# app's desktop entry and icon under share/, and the plug-in bundles where Linux
# hosts look for them: lib/vst3 and lib/lv2 under the prefix or, when the prefix
# is the user's ~/.local, ~/.vst3 and ~/.lv2.

# The id of the desktop entry and the name of its icon.
set(HALVO_APP_ID com.teskaudio.halvoxy)

# Where the bundles go and what the desktop entry says depend on the prefix,
# which is known only when `cmake --install` runs. This step comes first, so
# that a prefix the entry cannot name stops the install before anything is
# copied.
install(CODE "
set(halvo_vst3_bundle [==[$<GENEX_EVAL:$<TARGET_PROPERTY:Halvo_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>]==])
set(halvo_lv2_bundle [==[$<GENEX_EVAL:$<TARGET_PROPERTY:Halvo_LV2,JUCE_PLUGIN_ARTEFACT_FILE>>]==])
set(halvo_app_name [==[$<TARGET_FILE_NAME:Halvo_Standalone>]==])
set(halvo_app_id [==[${HALVO_APP_ID}]==])
set(halvo_desktop_template [==[${PROJECT_SOURCE_DIR}/resources/halvo-xy.desktop.in]==])
set(halvo_desktop_entry [==[${CMAKE_CURRENT_BINARY_DIR}/${HALVO_APP_ID}.desktop]==])
")
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/InstallSteps.cmake)

install(TARGETS Halvo_Standalone halvo-render RUNTIME DESTINATION bin)

# The icon is drawn as SVG; some menus and docks take only pixels, so it is
# also rendered to a 256 px PNG.
find_program(HALVO_RSVG_CONVERT rsvg-convert REQUIRED)
set(halvo_icon_png ${CMAKE_CURRENT_BINARY_DIR}/${HALVO_APP_ID}.png)
add_custom_command(OUTPUT ${halvo_icon_png}
  COMMAND ${HALVO_RSVG_CONVERT} --width 256 --height 256 --output ${halvo_icon_png}
    ${PROJECT_SOURCE_DIR}/resources/halvo-xy.svg
  DEPENDS ${PROJECT_SOURCE_DIR}/resources/halvo-xy.svg
  VERBATIM)
add_custom_target(HalvoIcon ALL DEPENDS ${halvo_icon_png})

install(FILES ${PROJECT_SOURCE_DIR}/resources/halvo-xy.svg
  DESTINATION share/icons/hicolor/scalable/apps RENAME ${HALVO_APP_ID}.svg)
install(FILES ${halvo_icon_png} DESTINATION share/icons/hicolor/256x256/apps)
