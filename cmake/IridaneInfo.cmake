# Compiles an info dictionary (a JSON file) into a target, where Bundle::main() finds it.
function(iridane_embed_info target json_file)
  get_filename_component(json_file "${json_file}" ABSOLUTE)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${target}_info.cpp")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} -DINPUT=${json_file} -DOUTPUT=${out}
            -P "${PROJECT_SOURCE_DIR}/cmake/EmbedInfo.cmake"
    DEPENDS "${json_file}" "${PROJECT_SOURCE_DIR}/cmake/EmbedInfo.cmake"
    COMMENT "Embedding ${json_file}")
  target_sources(${target} PRIVATE "${out}")
endfunction()
