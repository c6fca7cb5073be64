# Read by cpack before it makes the package, so that its output explains itself.
if(CPACK_GENERATOR STREQUAL "DEB")
  message(STATUS "office-doc-xml has no maintainer scripts. CPack would write a postinst and a postrm running "
                 "ldconfig for the plug-in in /usr/lib/qevoce, which is not a folder of the dynamic linker; "
                 "naming scripts that do not exist stops it, and CPack then warns twice of a \"missing file\" "
                 "(postinst, postrm): those two warnings are expected.")
endif()
