" A .asm or .inc file is a tavrik source (over the generic assembly type) beside a tavrik.json (in
" its folder or one above), or when it holds an iNES header directive.
function! s:detect_tavrik() abort
  if findfile('tavrik.json', expand('<afile>:p:h') . ';') !=# ''
        \ || search('\c^\s\+\.\=ines\(prg\|chr\|map\|mir\)\>', 'nw', 200) > 0
    set filetype=tavrik
  endif
endfunction
autocmd BufRead,BufNewFile *.asm,*.inc,*.ASM,*.INC call s:detect_tavrik()
