# URL differential test: Node's WHATWG URL is the oracle for tests/url/corpus.txt.
find_program(NODE_EXECUTABLE node)
if(NODE_EXECUTABLE)
  add_test(NAME url_node_expectations
           COMMAND ${NODE_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/url/expect.mjs
                   ${CMAKE_SOURCE_DIR}/tests/url/corpus.txt ${CMAKE_BINARY_DIR}/url_expect.json)
  set_tests_properties(url_node_expectations PROPERTIES FIXTURES_SETUP url_node_oracle)
  add_test(NAME url_differential COMMAND ov_unit_tests --gtest_filter=UrlDifferentialTest.*)
  set_tests_properties(url_differential PROPERTIES
    FIXTURES_REQUIRED url_node_oracle
    ENVIRONMENT "OV_URL_CORPUS=${CMAKE_SOURCE_DIR}/tests/url/corpus.txt;OV_URL_EXPECT=${CMAKE_BINARY_DIR}/url_expect.json"
    SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
else()
  message(FATAL_ERROR "node is needed for the URL differential test")
endif()
