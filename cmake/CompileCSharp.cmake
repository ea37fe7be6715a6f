# Compiles C# sources into a library assembly without ever losing the previous one: the compiler
# writes beside the output and the result replaces the output only when it compiled. On a compile
# error the compiler's messages (file, line, text) are shown and the old assembly stays in place.
# Run as: cmake -DMCS=... -DOUTPUT=... -DSOURCES=a.cs;b.cs -DREFERENCES=x.dll;y.dll -P CompileCSharp.cmake
string(REPLACE "|" ";" SOURCES "${SOURCES}")
string(REPLACE "|" ";" REFERENCES "${REFERENCES}")
set(fresh "${OUTPUT}.building")
set(reference_flags)
foreach(reference ${REFERENCES})
  list(APPEND reference_flags "-r:${reference}")
endforeach()
get_filename_component(output_dir "${OUTPUT}" DIRECTORY)
file(MAKE_DIRECTORY "${output_dir}")
file(REMOVE "${fresh}" "${fresh}.mdb")
execute_process(
  COMMAND "${MCS}" -target:library -nologo -warn:4 -optimize+ -debug "-out:${fresh}" ${reference_flags} ${SOURCES}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT EXISTS "${fresh}")
  file(REMOVE "${fresh}" "${fresh}.mdb")
  get_filename_component(name "${OUTPUT}" NAME)
  if(EXISTS "${OUTPUT}")
    message(NOTICE "[C# build] error: ${name} did not compile (messages above); the previous ${name} stays in place")
  else()
    message(NOTICE "[C# build] error: ${name} did not compile (messages above); the game has no ${name} until it does")
  endif()
  message(FATAL_ERROR "C# compile failed")
endif()
file(RENAME "${fresh}.mdb" "${OUTPUT}.mdb")
file(RENAME "${fresh}" "${OUTPUT}")
