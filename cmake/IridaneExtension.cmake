# The WebExtension: its own script (extension/build.mjs, plain Node.js, no packages) builds one
# tree per browser and the Firefox add-on into the build folder; `cmake --install` puts the
# Chromium tree unpacked and the add-on under share/iridane/extension.
set(IRIDANE_EXTENSION_SOURCE "${PROJECT_SOURCE_DIR}/extension" CACHE PATH "The extension's source tree")
set(IRIDANE_EXTENSION_BUILD "${PROJECT_BINARY_DIR}/extension")
find_program(IRIDANE_NODE NAMES node nodejs)

if(IRIDANE_NODE AND EXISTS "${IRIDANE_EXTENSION_SOURCE}/build.mjs")
  file(GLOB_RECURSE _extension_sources CONFIGURE_DEPENDS
    "${IRIDANE_EXTENSION_SOURCE}/src/*" "${IRIDANE_EXTENSION_SOURCE}/_locales/*" "${IRIDANE_EXTENSION_SOURCE}/icons/*")
  file(GLOB _extension_manifests CONFIGURE_DEPENDS "${IRIDANE_EXTENSION_SOURCE}/manifest*.json")
  add_custom_command(
    OUTPUT "${IRIDANE_EXTENSION_BUILD}/firefox/manifest.json" "${IRIDANE_EXTENSION_BUILD}/chromium/manifest.json"
           "${IRIDANE_EXTENSION_BUILD}/iridane.xpi"
    COMMAND "${IRIDANE_NODE}" "${IRIDANE_EXTENSION_SOURCE}/build.mjs"
            --out "${IRIDANE_EXTENSION_BUILD}" --xpi "${IRIDANE_EXTENSION_BUILD}/iridane.xpi"
    DEPENDS "${IRIDANE_EXTENSION_SOURCE}/build.mjs" ${_extension_sources} ${_extension_manifests}
    COMMENT "Construction de l'extension pour Firefox et Chromium"
    VERBATIM)
  add_custom_target(iridane_webextension ALL
    DEPENDS "${IRIDANE_EXTENSION_BUILD}/firefox/manifest.json" "${IRIDANE_EXTENSION_BUILD}/iridane.xpi")
  set(IRIDANE_HAS_WEBEXTENSION ON)

  install(DIRECTORY "${IRIDANE_EXTENSION_BUILD}/chromium/"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/iridane/extension/chromium")
  install(FILES "${IRIDANE_EXTENSION_BUILD}/iridane.xpi"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/iridane/extension/firefox")
else()
  message(STATUS "Node.js ou extension/build.mjs introuvable : l'extension ne sera ni construite ni installée.")
  set(IRIDANE_HAS_WEBEXTENSION OFF)
endif()
