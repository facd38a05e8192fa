# The last test of a group: fails naming what the group's tests left in their
# TMPDIR and HOME, then removes the folder (cmake -DDIR=<folder> -P ...).
file(GLOB_RECURSE left LIST_DIRECTORIES true RELATIVE ${DIR} ${DIR}/*)
list(REMOVE_ITEM left home home/.config)
# Folders a test made unreadable must go too.
execute_process(COMMAND chmod -R u+rwX ${DIR} ERROR_QUIET)
file(REMOVE_RECURSE ${DIR})
if(left)
  list(SORT left)
  list(JOIN left "\n  " shown)
  message(FATAL_ERROR "left behind in ${DIR}:\n  ${shown}")
endif()
