# Tests of the store manager and the window (included by the application's ShellApp.cmake).
find_package(Qt6 REQUIRED COMPONENTS Test)

xq_add_gtest(shell_manager_tests LABEL shell MAIN core
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/StoreManagerTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/StoreManagerSecretsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ShopListFileTest.cpp ${CMAKE_CURRENT_LIST_DIR}/ShopListEndTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LsanSuppressions.cpp
    ${CMAKE_CURRENT_LIST_DIR}/KeyringUnlock.cpp
  LIBS XQShellManager xq_testshop Qt6::Test PkgConfig::LIBSECRET)
# The shop sheet against a GNOME Keyring whose login keyring is locked (locked-keyring-session).
add_test(NAME shell_LockedKeyringSheet
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/locked-keyring-session $<TARGET_FILE:shell_manager_tests>
    --gtest_filter=LockedKeyring.*)
set_tests_properties(shell_LockedKeyringSheet PROPERTIES LABELS shell TIMEOUT 120
  ENVIRONMENT "${XQ_TEST_ENVIRONMENT}")

# The shop list across runs of the program, one after the other: a run is a process of its own
# (ShopListRun.cpp), which the test ends as a quit or a crash would.
add_executable(xq-shoplist-run ${CMAKE_CURRENT_LIST_DIR}/ShopListRun.cpp ${CMAKE_CURRENT_LIST_DIR}/LsanSuppressions.cpp)
target_link_libraries(xq-shoplist-run PRIVATE xq_settings XQShellManager xq_tsan_suppressions)
xq_add_gtest(shell_runs_tests LABEL shell MAIN core
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/StoreManagerRunsTest.cpp ${CMAKE_CURRENT_LIST_DIR}/LsanSuppressions.cpp
    ${CMAKE_CURRENT_LIST_DIR}/KeyringUnlock.cpp
  LIBS XQShellManager xq_testshop Qt6::Test PkgConfig::LIBSECRET)
target_compile_definitions(shell_runs_tests PRIVATE XQ_SHOPLIST_RUN="$<TARGET_FILE:xq-shoplist-run>")
add_dependencies(shell_runs_tests xq-shoplist-run)
# A run ended while the keyring's unlock prompt is up, against a locked login keyring.
add_test(NAME shell_LockedKeyringRuns
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/locked-keyring-session $<TARGET_FILE:shell_runs_tests>
    --gtest_filter=LockedKeyringRuns.*)
set_tests_properties(shell_LockedKeyringRuns PROPERTIES LABELS shell TIMEOUT 120
  ENVIRONMENT "${XQ_TEST_ENVIRONMENT}")

xq_add_gtest(shell_window_tests LABEL shell MAIN gui
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/WindowTest.cpp ${CMAKE_CURRENT_LIST_DIR}/WindowLooksTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SlowKeyringTest.cpp ${CMAKE_CURRENT_LIST_DIR}/WindowSizeTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/KeyringWindowTest.cpp
  LIBS XQShellUI XQUIControlsTestSupport xq_testshop Qt6::Test)
# The window while the disk refuses the shop list.
target_sources(shell_window_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/UnsavedListWindowTest.cpp)
