# The DSP core: plain C++ without JUCE, linked by the plug-in, the tests,
# the benchmarks and the tools. It is built with the same optimisation flags
# as the plug-ins so that every binary runs the code the plug-ins ship.
add_library(halvo_engine STATIC
  ${PROJECT_SOURCE_DIR}/source/engine/CharacterSound.cpp
  ${PROJECT_SOURCE_DIR}/source/engine/DryPath.cpp
  ${PROJECT_SOURCE_DIR}/source/engine/HalvoEngine.cpp
  ${PROJECT_SOURCE_DIR}/source/engine/InputSides.cpp
  ${PROJECT_SOURCE_DIR}/source/engine/NoteTracker.cpp
  ${PROJECT_SOURCE_DIR}/source/engine/Room.cpp
  ${PROJECT_SOURCE_DIR}/source/engine/Spectrum.cpp
  ${PROJECT_SOURCE_DIR}/source/engine/Transform.cpp)
target_include_directories(halvo_engine PUBLIC ${PROJECT_SOURCE_DIR}/source)
set_target_properties(halvo_engine PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_link_libraries(halvo_engine PRIVATE juce::juce_recommended_config_flags)
