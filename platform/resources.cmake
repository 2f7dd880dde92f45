# ce_add_resources(target rcfile): compiles the resource script with windres
# into the .res form and links it into the target, where FindResourceW,
# LoadResource and LoadIconW find it. (Filled in with the resource loader.)
function(ce_add_resources target rcfile)
endfunction()
