# cmake -DGROFF=groff -DPAGE=quillan.1 -DOUT=quillan.txt -P manual-text.cmake
# The manual page as plain ASCII text (no overstriking, no escape
# sequences) with CR LF line ends.
execute_process(COMMAND ${GROFF} -man -Tascii -P-c -P-b -P-u ${PAGE}
                OUTPUT_VARIABLE text RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "groff could not format ${PAGE}")
endif()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUT} "${text}")
