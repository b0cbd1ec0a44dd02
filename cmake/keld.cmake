# keld_library(NAME DEPS...): one static library per folder of src/, made of
# every .cpp in it. Further link needs of a folder go in src/NAME/deps.cmake.
# A folder of the window storey, ui/NAME, makes the library ui_NAME.
function(keld_library name)
    file(GLOB _srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${name}/*.cpp)
    if(NOT _srcs)
        set(_srcs ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
    endif()
    string(REPLACE "/" "_" _lib ${name})
    add_library(${_lib} STATIC ${_srcs})
    target_include_directories(${_lib} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${_lib} PUBLIC ${ARGN} Threads::Threads)
    if(EXISTS ${PROJECT_SOURCE_DIR}/src/${name}/deps.cmake)
        include(${PROJECT_SOURCE_DIR}/src/${name}/deps.cmake)
    endif()
endfunction()

# keld_tests(FOLDER SUPPORT...): one GoogleTest program per folder of
# tests/, made of every *_test.cpp in it plus the named parts of the test
# support (which bring their main).
# A folder of the window storey, ui/NAME, makes ui_NAME_tests.
function(keld_tests folder)
    file(GLOB _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*_test.cpp)
    if(NOT _srcs)
        return()
    endif()
    string(REPLACE "/" "_" _lib ${folder})
    set(_t ${_lib}_tests)
    add_executable(${_t} ${_srcs})
    target_link_libraries(${_t} PRIVATE ${ARGN} ${_lib} GTest::gmock)
    # Compile time: the test files in batches of one object each, and
    # GoogleTest's headers compiled once (the support's precompiled header).
    # Each file keeps its own names: two files in a batch must not define
    # the same name, in an anonymous namespace or not.
    set_target_properties(${_t} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    # A file's anonymous namespace is its own in a batch too: each file is
    # included once, so the warning for a header's is beside the point.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options(${_t} PRIVATE -Wno-subobject-linkage)
    endif()
    target_precompile_headers(${_t} REUSE_FROM test_support_platform)
    add_dependencies(${_t} keld)
    # A test that calls GTEST_SKIP (a port another process holds) is
    # reported as skipped, not as passed.
    gtest_discover_tests(${_t} PROPERTIES LABELS ${_lib} DISCOVERY_TIMEOUT 60
                         SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
    # The program run whole and shuffled (scripts/test-programs), started
    # before the single tests: it is the longest of them.
    add_test(NAME whole.${_t} COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/test-programs
             $<TARGET_FILE:${_t}> WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
    set_tests_properties(whole.${_t} PROPERTIES LABELS whole COST 100000 TIMEOUT 1800)
endfunction()
