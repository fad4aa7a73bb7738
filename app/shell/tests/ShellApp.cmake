# Tests of the store manager and the window (included by the application's ShellApp.cmake).
find_package(Qt6 REQUIRED COMPONENTS Test)

xq_add_gtest(shell_manager_tests LABEL shell MAIN core
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/StoreManagerTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/StoreManagerSecretsTest.cpp
  LIBS XQShellManager xq_testshop Qt6::Test)

xq_add_gtest(shell_window_tests LABEL shell MAIN gui
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/WindowTest.cpp ${CMAKE_CURRENT_LIST_DIR}/WindowLooksTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SlowKeyringTest.cpp
  LIBS XQShellUI xq_testshop Qt6::Test)
