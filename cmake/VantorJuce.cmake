# The JUCE side: resources, the shared code (processor, editor, manual) compiled once with the
# JUCE modules, and the two deliverables built from it.

find_package(PkgConfig REQUIRED)
# Debian's JUCE leaves its bundled codecs out: use the system's.
pkg_check_modules(VANTOR_SYSTEM_LIBS REQUIRED IMPORTED_TARGET zlib libpng libjpeg)

add_subdirectory(resources)

juce_add_plugin(Vantor
    PRODUCT_NAME "Vantor"
    COMPANY_NAME "Halvane"
    VERSION ${PROJECT_VERSION}
    PLUGIN_MANUFACTURER_CODE Hlvn
    PLUGIN_CODE VnNx
    FORMATS VST3 Standalone
    IS_SYNTH TRUE
    NEEDS_MIDI_INPUT TRUE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    VST3_CATEGORIES Instrument Synth
    COPY_PLUGIN_AFTER_BUILD FALSE)

file(GLOB VANTOR_JUCE_SOURCES CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/platform/*.cpp ${PROJECT_SOURCE_DIR}/platform/*.h
    ${PROJECT_SOURCE_DIR}/processor/*.cpp ${PROJECT_SOURCE_DIR}/processor/*.h
    ${PROJECT_SOURCE_DIR}/editor/*.cpp ${PROJECT_SOURCE_DIR}/editor/*.h
    ${PROJECT_SOURCE_DIR}/manual/*.cpp ${PROJECT_SOURCE_DIR}/manual/*.h)
target_sources(Vantor PRIVATE ${VANTOR_JUCE_SOURCES})

target_include_directories(Vantor PUBLIC
    ${PROJECT_SOURCE_DIR}/platform ${PROJECT_SOURCE_DIR}/processor
    ${PROJECT_SOURCE_DIR}/editor ${PROJECT_SOURCE_DIR}/manual)

target_compile_definitions(Vantor PUBLIC
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_USE_MP3AUDIOFORMAT=0
    JUCE_USE_LAME_AUDIO_FORMAT=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_USE_XINERAMA=1
    JUCE_JACK=0
    # The test hosts load the built plug-in through JUCE's own VST3 hosting; the wrapper keeps the
    # SDK sources to itself when this is on.
    JUCE_PLUGINHOST_VST3=1
    JUCE_MODAL_LOOPS_PERMITTED=0)

target_link_libraries(Vantor
    PRIVATE
        juce::juce_audio_utils
        juce::juce_gui_extra
    PUBLIC
        vantor_engine
        PkgConfig::VANTOR_SYSTEM_LIBS
        juce::juce_recommended_config_flags)

# The editor asks the X server about windows it does not own through XCB, on JUCE's own connection.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    pkg_check_modules(VANTOR_XCB REQUIRED IMPORTED_TARGET x11-xcb xcb)
    target_link_libraries(Vantor PRIVATE PkgConfig::VANTOR_XCB)
endif()

foreach(group VantorBinaryData VantorManualData)
    if(TARGET ${group})
        target_link_libraries(Vantor PUBLIC ${group})
    endif()
endforeach()

if(VANTOR_FUZZ)
    target_compile_options(Vantor PRIVATE ${VANTOR_FUZZ_COVERAGE})
endif()

# Our own code in the shared library gets our warnings; JUCE's module sources are left alone.
set_source_files_properties(${VANTOR_JUCE_SOURCES} PROPERTIES
    COMPILE_OPTIONS "$<TARGET_PROPERTY:vantor_warnings,INTERFACE_COMPILE_OPTIONS>")

# The program's application class is ours: it checks the settings file before JUCE reads it.
target_sources(Vantor_Standalone PRIVATE ${PROJECT_SOURCE_DIR}/standalone/StandaloneApp.cpp)
target_compile_definitions(Vantor_Standalone PRIVATE JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP=1)
set_source_files_properties(${PROJECT_SOURCE_DIR}/standalone/StandaloneApp.cpp PROPERTIES
    COMPILE_OPTIONS "$<TARGET_PROPERTY:vantor_warnings,INTERFACE_COMPILE_OPTIONS>")

# Anything else that needs the shared code (tests, benchmarks, tools) links this: it carries the
# include folders and definitions the wrappers see, so no JUCE module is compiled twice.
add_library(vantor_juce INTERFACE)
target_link_libraries(vantor_juce INTERFACE Vantor)
target_include_directories(vantor_juce INTERFACE $<TARGET_PROPERTY:Vantor,INCLUDE_DIRECTORIES>)
target_compile_definitions(vantor_juce INTERFACE $<TARGET_PROPERTY:Vantor,COMPILE_DEFINITIONS>)

# `cmake --install build/release --prefix /usr/local` puts the plug-in into lib/vst3 under the
# prefix, where Linux DAWs look for system-wide VST3 plug-ins, and the program into bin.
install(DIRECTORY "$<GENEX_EVAL:$<TARGET_PROPERTY:Vantor_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>"
        DESTINATION lib/vst3 USE_SOURCE_PERMISSIONS COMPONENT vst3)
install(PROGRAMS "$<TARGET_FILE:Vantor_Standalone>" DESTINATION bin COMPONENT standalone)
