# cmake -DKESSO_TTL=<bundle>/dsp.ttl -P FixLv2Description.cmake
#
# Corrects the plug-in description the framework writes:
# - a choice's scale points carry the plain values a host sends back (0..n-1),
#   not the framework's 0..1 positions;
# - no bufs:boundedBlockLength requirement: the entry point in source/lv2 runs
#   any block length, and hosts that do not bound blocks can load the plug-in;
# - the maintainer's e-mail is a mailto: address.
# Running it twice leaves the file as after once.

if(NOT EXISTS "${KESSO_TTL}")
    message(FATAL_ERROR "no LV2 description at ${KESSO_TTL}")
endif()
file(READ "${KESSO_TTL}" ttl)

# One parameter per paragraph: its scale points are rewritten from its own
# minimum upwards, one step per point.
string(REPLACE ";" "<semicolon>" ttl "${ttl}")
string(REPLACE "\n\n" ";" paragraphs "${ttl}")
set(out "")
foreach(para IN LISTS paragraphs)
    if(para MATCHES "lv2:enumeration" AND para MATCHES "lv2:minimum ([-0-9]+) <semicolon>"
       AND NOT para MATCHES "lv2:toggled")
        string(REGEX MATCH "lv2:minimum ([-0-9]+)" _ "${para}")
        set(value "${CMAKE_MATCH_1}")
        set(fixed "")
        set(rest "${para}")
        while(rest MATCHES "rdf:value [-0-9.e]+ ")
            string(FIND "${rest}" "rdf:value " at)
            string(SUBSTRING "${rest}" 0 ${at} head)
            string(SUBSTRING "${rest}" ${at} -1 rest)
            string(REGEX REPLACE "^rdf:value [-0-9.e]+ " "" rest "${rest}")
            string(APPEND fixed "${head}rdf:value ${value} ")
            math(EXPR value "${value} + 1")
        endwhile()
        set(para "${fixed}${rest}")
    endif()
    list(APPEND out "${para}")
endforeach()
string(REPLACE ";" "\n\n" ttl "${out}")
string(REPLACE "<semicolon>" ";" ttl "${ttl}")

string(REPLACE "\t\topts:options ,\n\t\tbufs:boundedBlockLength ;\n" "\t\topts:options ;\n" ttl "${ttl}")
string(REGEX REPLACE "foaf:mbox <([^:>]+@[^>]+)>" "foaf:mbox <mailto:\\1>" ttl "${ttl}")

file(WRITE "${KESSO_TTL}" "${ttl}")
