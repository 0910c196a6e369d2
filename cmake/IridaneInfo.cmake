# Compiles a text file into a source: `iridane_embed_text(INPUT OUTPUT iridane::name)` writes
# OUTPUT defining `std::string_view iridane::name()`.
function(iridane_embed_text input output qualified_name)
  get_filename_component(input "${input}" ABSOLUTE)
  string(REGEX MATCH "^(.*)::([^:]+)$" _ "${qualified_name}")
  add_custom_command(
    OUTPUT "${output}"
    COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${output} -DNAMESPACE=${CMAKE_MATCH_1}
            -DFUNCTION=${CMAKE_MATCH_2} -P "${PROJECT_SOURCE_DIR}/cmake/EmbedText.cmake"
    DEPENDS "${input}" "${PROJECT_SOURCE_DIR}/cmake/EmbedText.cmake"
    COMMENT "Embedding ${input}")
endfunction()

# Compiles an info dictionary (a JSON file) into a target, where Bundle::main() finds it.
function(iridane_embed_info target json_file)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${target}_info.cpp")
  iridane_embed_text("${json_file}" "${out}" iridane::embeddedInfoDictionary)
  target_sources(${target} PRIVATE "${out}")
endfunction()
