# The GL loader is generated at build time by Debian's glad generator (offline: --reproducible).
find_program(GLAD_EXECUTABLE glad PATHS /usr/bin NO_DEFAULT_PATH)
find_program(GLAD_EXECUTABLE glad REQUIRED)
set(GLAD_OUT ${CMAKE_BINARY_DIR}/glad)
add_custom_command(
  OUTPUT ${GLAD_OUT}/src/gl.c ${GLAD_OUT}/include/glad/gl.h
  COMMAND ${GLAD_EXECUTABLE} --quiet --reproducible --api gl:core=4.6 --extensions "" --out-path ${GLAD_OUT} c
  COMMENT "Generating the OpenGL loader with glad"
  VERBATIM)
add_library(vesk_glad STATIC ${GLAD_OUT}/src/gl.c ${GLAD_OUT}/include/glad/gl.h)
target_include_directories(vesk_glad SYSTEM PUBLIC ${GLAD_OUT}/include)
target_link_libraries(vesk_glad PUBLIC OpenGL::GL ${CMAKE_DL_LIBS})
set_target_properties(vesk_glad PROPERTIES POSITION_INDEPENDENT_CODE ON)
