# The plug-in: one JUCE target whose shared-code library (Halvo) is what the
# Standalone, VST3 and LV2 wrappers, the tests, the tools and the benchmarks link.
juce_add_plugin(Halvo
  PRODUCT_NAME "HALVO XY"
  VERSION ${PROJECT_VERSION}
  COMPANY_NAME "Tesk Audio"
  COMPANY_WEBSITE "https://teskaudio.com"
  COMPANY_EMAIL "mailto:plugins@teskaudio.com"
  BUNDLE_ID com.teskaudio.halvoxy
  PLUGIN_MANUFACTURER_CODE Tesk
  PLUGIN_CODE Hlvo
  FORMATS Standalone VST3 LV2
  IS_SYNTH FALSE
  NEEDS_MIDI_INPUT TRUE
  NEEDS_MIDI_OUTPUT FALSE
  IS_MIDI_EFFECT FALSE
  EDITOR_WANTS_KEYBOARD_FOCUS FALSE
  COPY_PLUGIN_AFTER_BUILD FALSE
  VST3_CATEGORIES Fx
  LV2URI "https://teskaudio.com/plugins/halvo-xy")

target_sources(Halvo PRIVATE
  ${PROJECT_SOURCE_DIR}/source/ChangeQueue.cpp
  ${PROJECT_SOURCE_DIR}/source/HalvoParameter.cpp
  ${PROJECT_SOURCE_DIR}/source/HeldState.cpp
  ${PROJECT_SOURCE_DIR}/source/MidiControl.cpp
  ${PROJECT_SOURCE_DIR}/source/PluginProcessor.cpp
  ${PROJECT_SOURCE_DIR}/source/SavedState.cpp
  ${PROJECT_SOURCE_DIR}/source/StateText.cpp
  ${PROJECT_SOURCE_DIR}/source/editor/Backdrop.cpp
  ${PROJECT_SOURCE_DIR}/source/editor/EditorText.cpp
  ${PROJECT_SOURCE_DIR}/source/editor/Fonts.cpp
  ${PROJECT_SOURCE_DIR}/source/editor/HalvoEditor.cpp
  ${PROJECT_SOURCE_DIR}/source/editor/HalvoLook.cpp
  ${PROJECT_SOURCE_DIR}/source/editor/HalvoPad.cpp
  ${PROJECT_SOURCE_DIR}/source/editor/Readouts.cpp)

target_compile_definitions(Halvo
  PUBLIC
    # Debian's JUCE ignores the LV2URI argument; define it here.
    JucePlugin_LV2URI="https://teskaudio.com/plugins/halvo-xy"
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_JACK=1
    JUCE_ALSA=1)

# The standalone app is an application of our own around JUCE's standalone
# window, in place of JUCE's default one.
target_sources(Halvo_Standalone PRIVATE ${PROJECT_SOURCE_DIR}/source/StandaloneApp.cpp)
target_compile_definitions(Halvo_Standalone PRIVATE JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP=1)

juce_add_binary_data(HalvoResources
  HEADER_NAME BinaryData.h
  NAMESPACE BinaryData
  SOURCES ${PROJECT_SOURCE_DIR}/resources/RubikDirt-Regular.ttf)
# The VST3 and LV2 modules are shared objects: the resource library must be PIC.
set_target_properties(HalvoResources PROPERTIES POSITION_INDEPENDENT_CODE ON)

# Debian's JUCE decodes FLAC and Ogg Vorbis with the system libraries but does not link them.
pkg_check_modules(HALVO_CODECS REQUIRED IMPORTED_TARGET flac vorbis vorbisenc vorbisfile ogg)

target_link_libraries(Halvo
  PRIVATE
    HalvoResources
    juce::juce_audio_utils
  PUBLIC
    halvo_engine
    PkgConfig::HALVO_CODECS
    juce::juce_recommended_config_flags
    juce::juce_recommended_warning_flags)

# Links a test, tool or benchmark against the plug-in's shared code. The JUCE
# modules are compiled once, inside Halvo; their include paths and settings
# are taken from it rather than compiling the modules again.
function(halvo_use_shared_code target)
  target_link_libraries(${target} PRIVATE Halvo juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
  target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:Halvo,INCLUDE_DIRECTORIES>)
  target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:Halvo,COMPILE_DEFINITIONS>)
endfunction()
