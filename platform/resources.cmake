# ce_add_resources(target rcfile): compiles the resource script with windres
# into the .res form and links it into the target, where FindResourceW,
# LoadResource and LoadIconW find it.
#
# The script is preprocessed by the host's C compiler, so no cross compiler is
# needed. The .res is then embedded by a small assembler file (.incbin) that
# the host compiler assembles into an object of the target; it exposes the
# bytes as sim_resource_blob .. sim_resource_blob_end in .rodata.
find_program(CE_WINDRES NAMES x86_64-w64-mingw32-windres windres REQUIRED)

# The files that a resource statement of the script names ("x.ico" and the
# like), so that editing them rebuilds the .res. #include'd headers are found
# by the preprocessor's dependency file instead.
function(ce_resource_files out rcfile)
  file(STRINGS ${rcfile} lines REGEX "\"[^\"]+\\.(ico|cur|bmp|png|bin|dat)\"")
  get_filename_component(rcdir ${rcfile} DIRECTORY)
  set(files)
  foreach(line IN LISTS lines)
    string(REGEX MATCH "\"([^\"]+)\"" quoted "${line}")
    set(name ${CMAKE_MATCH_1})
    if(NOT IS_ABSOLUTE ${name})
      set(name ${rcdir}/${name})
    endif()
    list(APPEND files ${name})
  endforeach()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

function(ce_add_resources target rcfile)
  get_filename_component(rcfile ${rcfile} ABSOLUTE)
  get_filename_component(rcdir ${rcfile} DIRECTORY)
  get_filename_component(rcname ${rcfile} NAME_WE)
  set(outdir ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources)
  set(res ${outdir}/${rcname}.res)
  set(depfile ${outdir}/${rcname}.res.d)
  set(asm ${outdir}/${rcname}_blob.s)
  set(obj ${outdir}/${rcname}_blob.o)
  file(MAKE_DIRECTORY ${outdir})

  ce_resource_files(named_files ${rcfile})
  # A new file named in the script needs a new scan.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${rcfile})

  add_custom_command(
    OUTPUT ${res}
    COMMAND ${CE_WINDRES}
            --preprocessor=${CMAKE_C_COMPILER}
            --preprocessor-arg=-E --preprocessor-arg=-xc --preprocessor-arg=-DRC_INVOKED
            --preprocessor-arg=-MMD --preprocessor-arg=-MF${depfile}
            --preprocessor-arg=-MT${res}
            -I ${rcdir} -O res -i ${rcfile} -o ${res}
    DEPENDS ${rcfile} ${named_files}
    DEPFILE ${depfile}
    WORKING_DIRECTORY ${rcdir}
    COMMENT "Compiling resources ${rcname}.rc for ${target}"
    VERBATIM)

  # The assembler file that carries a .res into an object (@CE_RESOURCE_FILE@
  # is the .res). The end label lets the loader know the blob's size without a
  # separate size symbol; the note keeps the stack non-executable.
  set(CE_RESOURCE_BLOB_ASM [=[
    .section .rodata
    .balign 4
    .globl sim_resource_blob
    .type sim_resource_blob, @object
sim_resource_blob:
    .incbin "@CE_RESOURCE_FILE@"
    .globl sim_resource_blob_end
    .type sim_resource_blob_end, @object
sim_resource_blob_end:
    .section .note.GNU-stack,"",@progbits
  ]=])
  set(CE_RESOURCE_FILE ${res})
  file(CONFIGURE OUTPUT ${asm} CONTENT "${CE_RESOURCE_BLOB_ASM}" @ONLY)

  add_custom_command(
    OUTPUT ${obj}
    COMMAND ${CMAKE_C_COMPILER} -c ${asm} -o ${obj}
    DEPENDS ${asm} ${res}
    COMMENT "Embedding resources ${rcname}.res in ${target}"
    VERBATIM)

  target_sources(${target} PRIVATE ${obj})
  set_source_files_properties(${obj} PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)
endfunction()
