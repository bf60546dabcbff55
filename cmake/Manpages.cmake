# The manual pages tessaly(1) and tessaly-cli(1), made when the build is configured. The
# OPTIONS and EXIT STATUS of tessaly-cli(1) come from src/cli/usage.txt, the text that
# "tessaly-cli --help" prints, so the two never differ. The pages are installed compressed.
include(GNUInstallDirs)

# Roff for one line of text: backslashes and minus signs escaped.
function(tessaly_roff_text out text)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Reads the "Options:" and "Exit status:" blocks of usage.txt into roff paragraphs.
function(tessaly_usage_to_roff usage_file options_out status_out)
  file(STRINGS ${usage_file} lines)
  set(section "")
  set(options "")
  set(status "")
  foreach(line IN LISTS lines)
    if(line STREQUAL "Options:")
      set(section options)
    elseif(line STREQUAL "Exit status:")
      set(section status)
    elseif(section STREQUAL "options" AND line MATCHES "^  (-[^ ]+)( ([A-Z]+))?  +(.*)$")
      set(name "${CMAKE_MATCH_1}")
      set(arg "${CMAKE_MATCH_3}")
      tessaly_roff_text(name "${name}")
      tessaly_roff_text(text "${CMAKE_MATCH_4}")
      if(arg)
        string(APPEND options ".TP\n.BI ${name} \" ${arg}\"\n${text}\n")
      else()
        string(APPEND options ".TP\n.B ${name}\n${text}\n")
      endif()
    elseif(section STREQUAL "status" AND line MATCHES "^  ([0-9]+)  (.*)$")
      tessaly_roff_text(text "${CMAKE_MATCH_2}")
      string(APPEND status "\n.TP\n.B ${CMAKE_MATCH_1}\n${text}")
    elseif(section STREQUAL "status" AND line MATCHES "^     +(.*)$")
      tessaly_roff_text(text "${CMAKE_MATCH_1}")
      string(APPEND status "\n${text}")
    endif()
  endforeach()
  string(REGEX REPLACE "\n$" "" options "${options}")
  string(STRIP "${status}" status)
  set(${options_out} "${options}" PARENT_SCOPE)
  set(${status_out} "${status}" PARENT_SCOPE)
endfunction()

set(TESSALY_DATA_DIR ${CMAKE_INSTALL_FULL_DATADIR}/tessaly)
# The date of the pages: SOURCE_DATE_EPOCH when set, for a reproducible build.
string(TIMESTAMP TESSALY_MAN_DATE "%Y-%m-%d" UTC)
set(usage ${PROJECT_SOURCE_DIR}/src/cli/usage.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${usage})
tessaly_usage_to_roff(${usage} TESSALY_MAN_OPTIONS TESSALY_MAN_EXIT_STATUS)

set(TESSALY_MAN_PAGES "")
foreach(page tessaly tessaly-cli)
  set(man ${PROJECT_BINARY_DIR}/man/${page}.1)
  configure_file(${PROJECT_SOURCE_DIR}/man/${page}.1.in ${man} @ONLY)
  # gzip -n: no name and no time stamp in the compressed file.
  add_custom_command(OUTPUT ${man}.gz
    COMMAND gzip -9nc ${man} > ${man}.gz
    DEPENDS ${man}
    COMMENT "Compressing ${page}.1")
  list(APPEND TESSALY_MAN_PAGES ${man}.gz)
endforeach()
add_custom_target(man_pages ALL DEPENDS ${TESSALY_MAN_PAGES})
install(FILES ${TESSALY_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
