# The engine's libraries form layers: a library may use only libraries of the layers below it.
# Folders are configured from the ground up, so a library of a higher layer does not exist yet when a
# lower one names it: vesk_link then stops the configure step, as it does for a misspelt name.
function(vesk_link target)
  foreach(lib ${ARGN})
    if(NOT TARGET ${lib})
      message(FATAL_ERROR "${target} links ${lib}, which is no library of a lower layer (unknown name, or a layer above)")
    endif()
  endforeach()
  target_link_libraries(${target} PUBLIC ${ARGN})
endfunction()

# An engine library of one folder: every .cpp in it, headers included by their path from the root.
function(vesk_library target)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${VESK_INCLUDE_ROOT})
endfunction()
