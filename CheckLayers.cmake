# Fails when an include crosses the layers: a platform file that reaches up the wings' table or into a
# unit, or a unit that includes more of another unit than the calls between the main form and its
# frames. Includes in angle brackets count too where they name one of our headers.
# Run as: cmake -DROOT=<source root> -P CheckLayers.cmake
cmake_minimum_required(VERSION 3.21)

# The platform's wings (platform/README.md): what each may include besides itself.
set(allowed_base "")
set(allowed_data "base")
set(allowed_net "base;data")
set(allowed_ui "base;data")
set(allowed_device "base")
set(wings data net ui device)

# The units: each may include every wing, its own headers and, of the other units, these alone.
# Capture and the door shop reach the main form (its message dialog with the dialog's frame and
# message types, its actions and state), the global settings, and the security data module, whose
# provider and authentication every backend client names.
set(reach_shell shell/BrindleClient.h shell/MessageTypes.h shell/Frames.Wait.h shell/Global.h
                shell/SecurityClientdm.h)
set(allowed_capture ${reach_shell})
set(allowed_doorshop ${reach_shell})
# The shell's entry creates the capture data module; its main form hosts the capture, maps and
# inspection frames, shows the zoom form, and opens the door shop's board on its data module.
set(allowed_shell capture/CaptureClientdm.h capture/Frames.Brindle.h capture/Frames.GoogleMaps.h
                  capture/Frames.Inspections.h capture/ImageZoomU.h doorshop/DoorShopClientdm.h
                  doorshop/Frames.DoorShop.h)
set(units shell capture doorshop)

# The unit whose folder holds a header, or the header a form class is made for (ui_<name>.h belongs
# where <name>.h is); empty when none does.
function(unit_of header out)
  if(header MATCHES "^ui_(.+)$")
    set(header "${CMAKE_MATCH_1}")
  endif()
  set(found "")
  foreach(unit ${units})
    if(EXISTS ${ROOT}/${unit}/${header} AND NOT IS_DIRECTORY ${ROOT}/${unit}/${header})
      set(found ${unit})
    endif()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

function(is_platform_header header out)
  if(EXISTS ${ROOT}/platform/${header} AND NOT IS_DIRECTORY ${ROOT}/platform/${header})
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# The headers a file includes that the layers govern: every one in quotes but a moc file, and those
# in angle brackets that name one of ours (the others are Qt's, the standard library's, a system's).
function(read_includes path out)
  file(STRINGS ${path} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  set(found "")
  foreach(line ${lines})
    if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\"")
      set(header "${CMAKE_MATCH_1}")
      if(NOT header MATCHES "\\.moc$")
        list(APPEND found "${header}")
      endif()
    elseif(line MATCHES "^[ \t]*#[ \t]*include[ \t]*<([^>]*)>")
      set(header "${CMAKE_MATCH_1}")
      unit_of("${header}" unit)
      is_platform_header("${header}" platform)
      if(unit OR platform)
        list(APPEND found "${header}")
      endif()
    endif()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

set(faults "")
# A path that climbs out of the include folders, or starts at the root, names no header of a layer.
set(leaves "(^|/)\\.\\.(/|$)|^/")

file(GLOB_RECURSE files RELATIVE ${ROOT}/platform ${ROOT}/platform/*.h ${ROOT}/platform/*.cpp)
foreach(file ${files})
  string(REGEX MATCH "^([a-z]+)/" _ ${file})
  set(wing "${CMAKE_MATCH_1}")
  if(NOT wing IN_LIST wings)
    set(wing base)
  endif()
  read_includes(${ROOT}/platform/${file} headers)
  foreach(header ${headers})
    unit_of("${header}" unit)
    is_platform_header("${header}" platform)
    set(target base)
    if(header MATCHES "^([a-z]+)/")
      set(target "${CMAKE_MATCH_1}")
    endif()
    if((header MATCHES "${leaves}") OR (NOT target IN_LIST wings AND NOT target STREQUAL "base"))
      list(APPEND faults "platform/${file}: \"${header}\" is outside the platform")
    elseif(unit)
      list(APPEND faults "platform/${file}: \"${header}\" is a unit's (${unit})")
    elseif(NOT platform)
      list(APPEND faults "platform/${file}: \"${header}\" is not a platform header")
    elseif((NOT target STREQUAL wing) AND (NOT target IN_LIST allowed_${wing}))
      list(APPEND faults "platform/${file} (${wing}) may not include \"${header}\" (${target})")
    endif()
  endforeach()
endforeach()

foreach(owner ${units})
  file(GLOB_RECURSE files RELATIVE ${ROOT} ${ROOT}/${owner}/*.h ${ROOT}/${owner}/*.cpp)
  foreach(file ${files})
    read_includes(${ROOT}/${file} headers)
    foreach(header ${headers})
      unit_of("${header}" unit)
      is_platform_header("${header}" platform)
      string(REGEX REPLACE "^ui_" "" named "${header}")
      if((header MATCHES "${leaves}") OR (NOT unit AND NOT platform))
        list(APPEND faults "${file}: \"${header}\" is neither a platform header nor a unit's")
      elseif(unit AND (NOT unit STREQUAL owner) AND (NOT "${unit}/${named}" IN_LIST allowed_${owner}))
        list(APPEND faults "${file} (${owner}) may not include \"${header}\" (${unit})")
      endif()
    endforeach()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "Includes cross the layers:\n  ${text}")
endif()
