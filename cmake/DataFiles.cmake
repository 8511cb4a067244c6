# The data files of the demo machine, generated at build time into
# DRAVIK_DATA_DIR: "charset.bin" from data/charset.txt, and, with the Qt
# windows, the face picture "face.bmp" and the key sprites "keys.bmp".
# scripts/run.sh puts them, with the firmware's ROM images, into a machine
# directory; dravik --machine copies them into a new one.
set(DRAVIK_DATA_DIR ${CMAKE_BINARY_DIR}/data)

add_library(dravik_charset_source STATIC tools/charset_source.cpp)
target_include_directories(dravik_charset_source PUBLIC tools)
add_executable(make_charset tools/make_charset.cpp)
target_link_libraries(make_charset PRIVATE dravik_charset_source)
set_target_properties(dravik_charset_source make_charset PROPERTIES AUTOMOC OFF)  # plain C++

add_custom_command(
  OUTPUT ${DRAVIK_DATA_DIR}/charset.bin
  COMMAND ${CMAKE_COMMAND} -E make_directory ${DRAVIK_DATA_DIR}
  COMMAND make_charset ${CMAKE_SOURCE_DIR}/data/charset.txt ${DRAVIK_DATA_DIR}/charset.bin
  DEPENDS make_charset ${CMAKE_SOURCE_DIR}/data/charset.txt
  COMMENT "Packing the character set")
set(DRAVIK_DATA_FILES ${DRAVIK_DATA_DIR}/charset.bin)

if(DRAVIK_GUI)
  find_package(Qt6 REQUIRED COMPONENTS Gui)
  add_library(dravik_face_picture STATIC tools/face_picture.cpp)
  target_include_directories(dravik_face_picture PUBLIC tools)
  target_link_libraries(dravik_face_picture PUBLIC dravik_core Qt6::Gui)
  add_executable(make_face tools/make_face.cpp)
  target_link_libraries(make_face PRIVATE dravik_face_picture)

  add_custom_command(
    OUTPUT ${DRAVIK_DATA_DIR}/face.bmp ${DRAVIK_DATA_DIR}/keys.bmp
    COMMAND make_face ${DRAVIK_DATA_DIR}
    DEPENDS make_face
    COMMENT "Painting the face picture and the key sprites")
  list(APPEND DRAVIK_DATA_FILES ${DRAVIK_DATA_DIR}/face.bmp ${DRAVIK_DATA_DIR}/keys.bmp)
endif()

# The sample configuration and disk of a new machine directory, beside the
# generated files so that a program run from the build directory finds
# them where an installed one finds them in share/dravik.
set(DRAVIK_SAMPLE_FILES dravik.ini disk0/HELLO.TXT)
foreach(name ${DRAVIK_SAMPLE_FILES})
  configure_file(${CMAKE_SOURCE_DIR}/data/machine/${name} ${DRAVIK_DATA_DIR}/${name} COPYONLY)
endforeach()

add_custom_target(data_files ALL DEPENDS ${DRAVIK_DATA_FILES})
