# For the ctest scripts (cmake -P) that run a program of ours: a fresh home of its own under
# `folder`, so that the program reads and writes none of the user's folders (the test programs'
# mains make theirs in testsupport/TestHome.cpp). xq_leave_test_home removes it.
macro(xq_enter_test_home folder)
  file(REMOVE_RECURSE "${folder}")
  file(MAKE_DIRECTORY "${folder}/home" "${folder}/runtime")
  file(CHMOD "${folder}/home" "${folder}/runtime" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  set(ENV{HOME} "${folder}/home")
  set(ENV{XDG_CONFIG_HOME} "${folder}/home/.config")
  set(ENV{XDG_DATA_HOME} "${folder}/home/.local/share")
  set(ENV{XDG_CACHE_HOME} "${folder}/home/.cache")
  set(ENV{XDG_STATE_HOME} "${folder}/home/.local/state")
  set(ENV{XDG_RUNTIME_DIR} "${folder}/runtime")
endmacro()

macro(xq_leave_test_home folder)
  file(REMOVE_RECURSE "${folder}")
endmacro()
