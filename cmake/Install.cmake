# What `cmake --install` puts under the prefix, and nothing else:
#
#   bin/dravik, bin/dravik-cli
#   share/dravik/        the files a new machine directory is made of
#                        (frontend/shared_files.h finds them from bin/)
#   share/doc/dravik/    README.md, docs/ and the copyright file
#   share/man/man1/      dravik.1.gz and dravik-cli.1.gz, made from the
#                        programs' --help by help2man
#   share/applications/dravik.desktop, share/icons/hicolor/scalable/apps/dravik.svg
#
# The directories are fixed, not GNUInstallDirs', since the programs look
# for share/dravik relative to bin/.
set(DRAVIK_SHARE_DIR share/dravik)
set(DRAVIK_DOC_DIR share/doc/dravik)

find_program(HELP2MAN help2man REQUIRED)

# Makes the manual page of a program target from its --help, with the
# sections of data/man/NAME.h2m added.
function(dravik_manual_page target summary)
  set(page ${CMAKE_BINARY_DIR}/man/${target}.1)
  set(sections ${CMAKE_SOURCE_DIR}/data/man/${target}.h2m)
  add_custom_command(
    OUTPUT ${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND ${CMAKE_COMMAND} -E env PATH=$<TARGET_FILE_DIR:${target}>:$ENV{PATH}
            ${HELP2MAN} --no-info --no-discard-stderr --version-string=${PROJECT_VERSION}
            --name=${summary} --include=${sections} --output=${page} ${target}
    COMMAND gzip -9nf ${page}
    DEPENDS ${target} ${sections}
    COMMENT "Writing the manual page ${target}.1")
  add_custom_target(${target}_manual_page ALL DEPENDS ${page}.gz)
  install(FILES ${page}.gz DESTINATION share/man/man1)
endfunction()

install(TARGETS dravik-cli RUNTIME DESTINATION bin)
dravik_manual_page(dravik-cli "headless tools of the Dravik emulator")
if(TARGET dravik)
  install(TARGETS dravik RUNTIME DESTINATION bin)
  dravik_manual_page(dravik "emulator of the Plenix pocket computer")
  install(FILES data/dravik.desktop DESTINATION share/applications)
  install(FILES data/dravik.svg DESTINATION share/icons/hicolor/scalable/apps)
endif()

install(FILES ${DRAVIK_DATA_FILES} ${DRAVIK_DATA_DIR}/dravik.ini DESTINATION ${DRAVIK_SHARE_DIR})
install(DIRECTORY ${DRAVIK_DATA_DIR}/disk0 DESTINATION ${DRAVIK_SHARE_DIR})
if(DRAVIK_FIRMWARE_IMAGES)
  install(FILES ${DRAVIK_FIRMWARE_IMAGES} DESTINATION ${DRAVIK_SHARE_DIR})
endif()

install(FILES README.md data/copyright DESTINATION ${DRAVIK_DOC_DIR})
install(DIRECTORY docs DESTINATION ${DRAVIK_DOC_DIR} FILES_MATCHING PATTERN "*.md" PATTERN "*.png")
