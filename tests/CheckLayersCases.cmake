# The layer check against a copy of the tree with one include added at a time: each forbidden one
# must fail the check and be named, each allowed one must pass.
# Run as: cmake -DROOT=<source root> -DSCRATCH=<empty folder> -P CheckLayersCases.cmake
cmake_minimum_required(VERSION 3.21)

# file | line added | what the check must say ("" where it must pass)
set(cases
  "doorshop/Frames.DoorShop.cpp|#include \"Frames.Brindle.h\"|doorshop/Frames.DoorShop.cpp \\(doorshop\\) may not include \"Frames.Brindle.h\" \\(capture\\)"
  "doorshop/DoorShopClientdm.cpp|#include \"ui_Frames.Brindle.h\"|may not include \"ui_Frames.Brindle.h\" \\(capture\\)"
  "capture/Frames.Brindle.cpp|#include \"Frames.Login.h\"|capture/Frames.Brindle.cpp \\(capture\\) may not include \"Frames.Login.h\" \\(shell\\)"
  "capture/Frames.Brindle.cpp|#include <Frames.Config.h>|may not include \"Frames.Config.h\" \\(shell\\)"
  "capture/CaptureClientdm.cpp|#include \"DoorShopClientdm.h\"|may not include \"DoorShopClientdm.h\" \\(doorshop\\)"
  "shell/BrindleClient.cpp|#include \"Frames.Picture.h\"|shell/BrindleClient.cpp \\(shell\\) may not include \"Frames.Picture.h\" \\(capture\\)"
  "shell/Frames.Login.cpp|#include \"xPlat.OpenPDF.h\"|may not include \"xPlat.OpenPDF.h\" \\(capture\\)"
  "capture/ImageZoomU.cpp|#include \"../server/BrindleServer.h\"|\"../server/BrindleServer.h\" is neither a platform header nor a unit's"
  "doorshop/Frames.DoorShop.h|#include \"NoSuchHeader.h\"|\"NoSuchHeader.h\" is neither a platform header nor a unit's"
  "platform/data/FDValue.cpp|#include \"Global.h\"|platform/data/FDValue.cpp: \"Global.h\" is a unit's \\(shell\\)"
  "platform/data/FDValue.cpp|#include \"net/HttpTransfer.h\"|platform/data/FDValue.cpp \\(data\\) may not include \"net/HttpTransfer.h\" \\(net\\)"
  "platform/device/ImageCodec.cpp|#include <ui/Image.h>|\\(device\\) may not include \"ui/Image.h\" \\(ui\\)"
  "platform/SysUtils.cpp|#include \"../server/BrindleServer.h\"|\"../server/BrindleServer.h\" is outside the platform"
  "doorshop/Frames.DoorShop.cpp|#include \"MessageTypes.h\"|"
  "capture/Frames.Picture.cpp|#include \"Global.h\"|"
  "shell/Frames.Config.cpp|#include \"ui/DBGrid.h\"|"
  "platform/net/Geocoding.cpp|#include <data/FDMemTable.h>|"
)

file(REMOVE_RECURSE ${SCRATCH})
# The server beside them, so that a path climbing out of a layer finds a real file.
foreach(folder platform shell capture doorshop server)
  file(COPY ${ROOT}/${folder} DESTINATION ${SCRATCH} FILES_MATCHING PATTERN "*.h" PATTERN "*.cpp")
endforeach()

function(run_check out_result out_text)
  execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${SCRATCH} -P ${ROOT}/CheckLayers.cmake
                  RESULT_VARIABLE result OUTPUT_VARIABLE text ERROR_VARIABLE text)
  set(${out_result} ${result} PARENT_SCOPE)
  set(${out_text} "${text}" PARENT_SCOPE)
endfunction()

set(failures "")
run_check(result text)
if(NOT result EQUAL 0)
  list(APPEND failures "the tree as it is fails the check:\n${text}")
endif()
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 file)
  list(GET parts 1 line)
  list(LENGTH parts count)
  set(expected "")
  if(count GREATER 2)
    list(GET parts 2 expected)
  endif()
  file(READ ${SCRATCH}/${file} original)
  file(APPEND ${SCRATCH}/${file} "${line}\n")
  run_check(result text)
  file(WRITE ${SCRATCH}/${file} "${original}")
  if(expected STREQUAL "")
    if(NOT result EQUAL 0)
      list(APPEND failures "${file} + ${line}: refused, but it is allowed:\n${text}")
    endif()
  elseif(result EQUAL 0)
    list(APPEND failures "${file} + ${line}: passed the check")
  elseif(NOT text MATCHES "${expected}")
    list(APPEND failures "${file} + ${line}: refused without saying \"${expected}\":\n${text}")
  endif()
endforeach()

if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "${text}")
endif()
list(LENGTH cases count)
message(STATUS "the layer check refused and allowed as it should (${count} includes)")
