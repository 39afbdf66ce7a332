# GUI tests: the real application against the local test portal, one CTest per file of tests/gui.
# They need the test build (OV_TEST_HOOKS=ON, settings on the test domain); see tests/gui/README.md.
if(NOT OV_TEST_HOOKS)
  # The release binary must carry no test control at all.
  if(OV_BUILD_TESTS)
    add_test(NAME release_has_no_test_hooks
             COMMAND sh -c "! grep -q -a -e OV_TEST_CONTROL -e OV_TEST_FAIL_WINDOW \"$0\""
                     $<TARGET_FILE:orvane>)
  endif()
  return()
endif()

if(NOT OV_HOME_HOST STREQUAL "app.${OV_PORTAL_DOMAIN}" OR
   NOT OV_UPDATE_ENDPOINT STREQUAL "https://app.${OV_PORTAL_DOMAIN}/desktop.json")
  message(FATAL_ERROR "OV_TEST_HOOKS needs the test portal's hosts (app.${OV_PORTAL_DOMAIN})")
endif()

find_program(NODE_EXECUTABLE node REQUIRED)
enable_testing()
file(GLOB OV_GUI_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/gui/*.test.mjs)
foreach(file ${OV_GUI_TESTS})
  get_filename_component(name ${file} NAME_WE)
  add_test(NAME gui_${name} COMMAND ${NODE_EXECUTABLE} --test ${file})
  set_tests_properties(gui_${name} PROPERTIES
    TIMEOUT 600
    ENVIRONMENT "OV_GUI_APP=$<TARGET_FILE:orvane>;OV_GUI_ARTIFACTS=${CMAKE_BINARY_DIR}/gui-artifacts;OV_GUI_DOMAIN=${OV_PORTAL_DOMAIN};OV_GUI_IDP_HOST=${OV_GOOGLE_ACCOUNTS_HOST};OV_GUI_SCHEME=${OV_DEEP_LINK_SCHEME};OV_GUI_BUNDLE_ID=${OV_BUNDLE_ID}")
endforeach()
