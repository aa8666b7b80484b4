# The include check on small trees: each case writes one file into an empty
# src/ and says whether the build must stop, and on what.
#   cmake -DCHECK=<cmake/check_floors.cmake> -DWORK=<scratch folder> -P check_floors_test.cmake
cmake_minimum_required(VERSION 3.25)

# file | its include ("<...>" as written, else quoted) | "" when allowed, else
# a part of the message. The included file is made in the tree too, except a
# "<...>" one that in_tree does not list: that one stands for a system header.
set(cases
  "db/a.cpp|front/b.h|the db floor may not include \"front/b.h\" (front floor)"
  "base/a.h|db/b.h|the base floor may not include \"db/b.h\" (db floor)"
  "net/a.cpp|db/b.h|the net floor may not include \"db/b.h\" (db floor)"
  "routes/x/a.cpp|admin/b.h|the routes floor may not include \"admin/b.h\" (admin floor)"
  "admin/a.cpp|service/b.h|the admin floor may not include \"service/b.h\" (service floor)"
  "config/a.h|web/b.h|the config floor may not include \"web/b.h\" (web floor)"
  "db/a.cpp|<front/b.h>|the db floor may not include \"front/b.h\" (front floor)"
  "front/a.cpp|routes/x/b.h|the front floor may not include \"routes/x/b.h\" (routes floor)"
  "front/a.h|web/b.h|the front floor may not include \"web/b.h\" (web floor)"
  "routes/x/a.cpp|web/b.h|the routes floor may not include \"web/b.h\" (web floor)"
  "web/a.cpp|table/b.h|the web floor may not include \"table/b.h\" (table floor)"
  "db/a.cpp|b.h|include \"b.h\" without its folder"
  "extra/a.cpp|base/b.h|src/extra belongs to no floor"
  "service/a.cpp|admin/b.h|"
  "web/a.cpp|front/b.h|"
  "routes/x/a.cpp|front/b.h|"
  "web/a.cpp|routes/x/b.h|"
  "table/a.cpp|web/b.h|"
  "db/a.cpp|base/b.h|"
  "db/a.cpp|db/b.h|"
  "db/a.cpp|<sqlite3.h>|"
  "net/a.cpp|<sys/socket.h>|"
  "db/a.cpp|<net/if.h>|")

set(in_tree "<front/b.h>")

set(failed "")
foreach(case ${cases})
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 file)
  list(GET parts 1 header)
  list(LENGTH parts n)
  set(expect "")
  if(n GREATER 2)
    list(GET parts 2 expect)
  endif()
  file(REMOVE_RECURSE ${WORK})
  set(include "\"${header}\"")
  set(named ${header})
  if(header MATCHES "^<")
    set(include "${header}")
    string(REGEX REPLACE "^<(.*)>$" "\\1" named "${header}")
    if(NOT header IN_LIST in_tree)
      set(named "")
    endif()
  endif()
  file(WRITE ${WORK}/src/${file} "#include ${include}\n#include <vector>\n")
  if(named MATCHES "/")
    file(WRITE ${WORK}/src/${named} "\n")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -DSRC=${WORK}/src -P ${CHECK} RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(expect STREQUAL "")
    if(NOT rc EQUAL 0)
      list(APPEND failed "${file} including ${header} should pass: ${err}")
    endif()
  else()
    string(FIND "${err}" "${expect}" at)
    if(rc EQUAL 0 OR at EQUAL -1)
      list(APPEND failed "${file} including ${header} should fail with '${expect}' (rc ${rc}): ${err}")
    endif()
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK})

if(failed)
  list(JOIN failed "\n" text)
  message(FATAL_ERROR "${text}")
endif()
