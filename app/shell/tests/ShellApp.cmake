# Tests of the store manager and the window (included by the application's ShellApp.cmake).
find_package(Qt6 REQUIRED COMPONENTS Test)

xq_add_gtest(shell_manager_tests LABEL shell MAIN core
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/StoreManagerTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/StoreManagerSecretsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ShopListFileTest.cpp ${CMAKE_CURRENT_LIST_DIR}/LsanSuppressions.cpp
    ${CMAKE_CURRENT_LIST_DIR}/KeyringUnlock.cpp
  LIBS XQShellManager xq_testshop Qt6::Test PkgConfig::LIBSECRET)
# The shop sheet against a GNOME Keyring whose login keyring is locked (locked-keyring-session).
add_test(NAME shell_LockedKeyringSheet
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/locked-keyring-session $<TARGET_FILE:shell_manager_tests>
    --gtest_filter=LockedKeyring.*)
set_tests_properties(shell_LockedKeyringSheet PROPERTIES LABELS shell TIMEOUT 120
  ENVIRONMENT "${XQ_TEST_ENVIRONMENT}")

# The shop list beside another copy of the program: the copy is a process of its own
# (ShopListCopy.cpp), which holds the list's lock or removes a shop as the test asks.
add_executable(xq-shoplist-copy ${CMAKE_CURRENT_LIST_DIR}/ShopListCopy.cpp ${CMAKE_CURRENT_LIST_DIR}/LsanSuppressions.cpp)
target_link_libraries(xq-shoplist-copy PRIVATE xq_settings XQShellManager xq_tsan_suppressions)
xq_add_gtest(shell_copies_tests LABEL shell MAIN core
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/StoreManagerCopiesTest.cpp ${CMAKE_CURRENT_LIST_DIR}/LsanSuppressions.cpp
  LIBS XQShellManager xq_testshop Qt6::Test)
target_compile_definitions(shell_copies_tests PRIVATE XQ_SHOPLIST_COPY="$<TARGET_FILE:xq-shoplist-copy>")
add_dependencies(shell_copies_tests xq-shoplist-copy)

xq_add_gtest(shell_window_tests LABEL shell MAIN gui
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/WindowTest.cpp ${CMAKE_CURRENT_LIST_DIR}/WindowLooksTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SlowKeyringTest.cpp ${CMAKE_CURRENT_LIST_DIR}/WindowSizeTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/KeyringWindowTest.cpp
  LIBS XQShellUI XQUIControlsTestSupport xq_testshop Qt6::Test)
# The window while another copy holds the list's lock.
target_sources(shell_window_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/UnsavedListWindowTest.cpp)
target_compile_definitions(shell_window_tests PRIVATE XQ_SHOPLIST_COPY="$<TARGET_FILE:xq-shoplist-copy>")
add_dependencies(shell_window_tests xq-shoplist-copy)
