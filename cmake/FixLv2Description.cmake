# cmake -DKESSO_TTL=<bundle>/dsp.ttl -P FixLv2Description.cmake
#
# Corrects the plug-in description the framework writes (dsp.ttl, and ui.ttl
# and manifest.ttl beside it):
# - a choice's scale points carry the plain values a host sends back (0..n-1),
#   not the framework's 0..1 positions;
# - a switch is an atom:Bool parameter, not a float with lv2:portProperty
#   lv2:toggled (a property only a port may have): hosts read a parameter's
#   kind from its range, and Ardour and the framework's own host show a Bool
#   parameter as a switch; a choice is an atom:Int (Ardour steps it). A
#   choice keeps lv2:portProperty lv2:enumeration although the LV2 standard
#   gives it to ports only: the framework's host shows a choice's names only
#   with it, and lv2_validate's complaint about it is the one left
#   (tests/host/lv2_validate_test.sh). The framework takes any numeric atom in
#   a patch:Set, so the values a host sends in the new types still arrive;
# - no bufs:boundedBlockLength requirement: the entry point in source/lv2 runs
#   any block length, and hosts that do not bound blocks can load the plug-in;
# - the plug-in is a doap:Project (its maintainer and release belong to one)
#   and an lv2:EQPlugin; the maintainer's e-mail is a mailto: address, and an
#   address the build was given none for is left out;
# - the editor's description does not claim ui:noUserResize (the editor has a
#   resize corner), and names opts:interface as extension data only;
# - the preset's "Program" key is described, as every state key must be.
# Running it twice leaves the files as after once.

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

# A switch or a choice: its kind in its range, no port properties.
string(REPLACE ";" "<semicolon>" ttl "${ttl}")
string(REPLACE "\n\n" ";" paragraphs "${ttl}")
set(out "")
foreach(para IN LISTS paragraphs)
    if(para MATCHES "a lv2:Parameter" AND para MATCHES "lv2:portProperty")
        if(para MATCHES "lv2:toggled")
            string(REPLACE "rdfs:range atom:Float" "rdfs:range atom:Bool" para "${para}")
            string(REGEX REPLACE "\n\tlv2:portProperty [^\n]*<semicolon>" "" para "${para}")
        elseif(para MATCHES "lv2:enumeration")
            string(REPLACE "rdfs:range atom:Float" "rdfs:range atom:Int" para "${para}")
        endif()
    endif()
    list(APPEND out "${para}")
endforeach()
string(REPLACE ";" "\n\n" ttl "${out}")
string(REPLACE "<semicolon>" ";" ttl "${ttl}")

string(REPLACE "\t\topts:options ,\n\t\tbufs:boundedBlockLength ;\n" "\t\topts:options ;\n" ttl "${ttl}")
string(REPLACE "\ta lv2:Plugin ;\n" "\ta lv2:Plugin , lv2:EQPlugin , doap:Project ;\n" ttl "${ttl}")
string(REGEX REPLACE "foaf:mbox <([^:>]+@[^>]+)>" "foaf:mbox <mailto:\\1>" ttl "${ttl}")
string(REGEX REPLACE "\n\t\tfoaf:(homepage|mbox) <(mailto:)?> ;" "" ttl "${ttl}")
file(WRITE "${KESSO_TTL}" "${ttl}")

get_filename_component(bundle "${KESSO_TTL}" DIRECTORY)
if(EXISTS "${bundle}/ui.ttl")
    file(READ "${bundle}/ui.ttl" ui)
    string(REGEX REPLACE "\n\t\tui:noUserResize ," "" ui "${ui}")
    string(REGEX REPLACE "(lv2:optionalFeature[^;]*)\n\t\topts:interface ," "\\1" ui "${ui}")
    file(WRITE "${bundle}/ui.ttl" "${ui}")
endif()
if(EXISTS "${bundle}/manifest.ttl")
    file(READ "${bundle}/manifest.ttl" manifest)
    string(REGEX MATCH "<[^>]+:Program>" key "${manifest}")
    string(FIND "${manifest}" "rdf-syntax-ns#Property" described)
    if(key AND described EQUAL -1)
        string(APPEND manifest "\n${key}\n"
            "\ta <http://www.w3.org/1999/02/22-rdf-syntax-ns#Property> ;\n"
            "\trdfs:label \"Program\" ;\n"
            "\trdfs:range xsd:int .\n")
    endif()
    file(WRITE "${bundle}/manifest.ttl" "${manifest}")
endif()
