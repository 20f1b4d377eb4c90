" :make for tavrik: assembles the file being edited with -E (or runs make where a Makefile is; put -E
" into its tavrik command) and reads the one-line errors and warnings of standard error,
" "file:line: error: text", the file as tavrik opened it.
if exists("current_compiler")
  finish
endif
let current_compiler = "tavrik"
if exists(":CompilerSet") != 2
  command -nargs=* CompilerSet setlocal <args>
endif
if filereadable('Makefile') || filereadable('makefile')
  CompilerSet makeprg=make
else
  CompilerSet makeprg=tavrik\ -E\ %:S
endif
CompilerSet errorformat=tavrik:\ %tarning:\ %m,tavrik:\ %trror:\ %m,%f:%l:\ %tarning:\ %m,%f:%l:\ %trror:\ %m,%f:\ %tarning:\ %m,%f:\ %trror:\ %m,%-G%.%#
