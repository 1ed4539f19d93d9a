# Writes the shell completions and the manual page from the built brell itself, so that
# they name exactly the commands it has:
#   cmake -DBRELL=<brell> -DOUT=<folder> -P GenerateShellFiles.cmake
set(ENV{ASAN_OPTIONS} "detect_leaks=0")
set(ENV{NO_COLOR} "1")
function(generate file)
  get_filename_component(folder ${OUT}/${file} DIRECTORY)
  file(MAKE_DIRECTORY ${folder})
  execute_process(COMMAND ${BRELL} ${ARGN} OUTPUT_FILE ${OUT}/${file}.new RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "brell ${ARGN} failed (${rc})")
  endif()
  file(RENAME ${OUT}/${file}.new ${OUT}/${file})
endfunction()
generate(bash-completion/completions/brell completion bash)
generate(zsh/site-functions/_brell completion zsh)
generate(fish/vendor_completions.d/brell.fish completion fish)
generate(man/man1/brell.1 help --man)
