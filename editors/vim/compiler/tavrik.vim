" :make for tavrik: assembles the file being edited (or runs make where a Makefile is) and reads
" the error blocks of the console: the file line "#[level]   NAME", the listing line that starts with
" the line number, then the message indented by seven blanks.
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
  CompilerSet makeprg=tavrik\ %:S
endif
CompilerSet errorformat=%-P#[%\\d%#]\ \ \ %f,
      \%E%\\s%#%l\ \ %.%#,
      \%Z\ \ \ \ \ \ \ %m,
      \%-G%.%#
