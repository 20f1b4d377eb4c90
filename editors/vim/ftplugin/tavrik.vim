" Settings for tavrik sources: comments, words with '.', and :make through the tavrik compiler file.
if exists("b:did_ftplugin")
  finish
endif
let b:did_ftplugin = 1
setlocal commentstring=;\ %s comments=:;
setlocal iskeyword=@,48-57,_,.
compiler tavrik
let b:undo_ftplugin = "setlocal commentstring< comments< iskeyword< makeprg< errorformat<"
