# The desktop entry as installed: its Exec names the program by its full
# path, quoted as a desktop entry quotes an argument, so that a prefix with
# a space or a shell's special character still starts the program. Run at
# install time with entry_in, entry_out and program set.

# An argument holding any of these is written in double quotes, and inside
# them ", `, $ and \ take a backslash. A % is doubled either way (%f, %u and
# the like are the launcher's), and then every backslash is doubled again,
# as in any string value of the file.
set(reserved "[ \t\"'\\\\><~|&;$*?#()`]")
if(program MATCHES "[\n\r]")
  message(FATAL_ERROR "a desktop entry cannot start a program whose path has a line break: "
                      "${program}")
endif()
set(exec "${program}")
if(exec MATCHES "${reserved}")
  foreach(special "\\" "\"" "`" "$")
    string(REPLACE "${special}" "\\${special}" exec "${exec}")
  endforeach()
  set(exec "\"${exec}\"")
endif()
string(REPLACE "%" "%%" exec "${exec}")
string(REPLACE "\\" "\\\\" exec "${exec}")
string(REPLACE "\t" "\\t" exec "${exec}")

file(READ "${entry_in}" entry)
string(REPLACE "@EXEC@" "${exec}" entry "${entry}")
file(WRITE "${entry_out}" "${entry}")
