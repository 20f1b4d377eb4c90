" Vim syntax file for tavrik sources (6502 assembly for the NES).
if exists("b:current_syntax")
  finish
endif
let s:cpo_save = &cpo
set cpo&vim
syn case ignore

syn keyword tavrikMnemonic adc and asl bcc bcs beq bit bmi bne bpl brk bvc bvs clc cld cli clv cmp cpx cpy
syn keyword tavrikMnemonic dec dex dey eor inc inx iny jmp jsr lda ldx ldy lsr nop ora pha php pla plp
syn keyword tavrikMnemonic rol ror rti rts sbc sec sed sei sta stx sty tax tay tsx txa txs tya
syn keyword tavrikBuiltin high low
syn match tavrikBuiltin "\<\(bank\|page\)\ze\s*("
syn match tavrikRegister "\<[axy]\>"

" Directives, with or without their '.'; not in the label column (there a word is a label).
syn match tavrikDirective "\s\zs\.\=\<\(db\|dw\|ds\|equ\|org\|page\|bank\|incbin\|include\|incchr\|list\|mlist\|nolist\|nomlist\|rsset\|rs\|fail\|zp\|bss\|code\|data\|defchr\|inesprg\|ineschr\|inesmap\|inesmir\)\>"
syn match tavrikConditional "\s\zs\.\=\<\(if\|else\|endif\|ifdef\|ifndef\)\>"
syn match tavrikMacroWord "\s\zs\.\=\<\(macro\|endm\|func\)\>"
syn match tavrikAssign "="

syn case match
syn match tavrikLabel "^[A-Za-z_][A-Za-z0-9_.]*:\="
syn match tavrikLocalLabel "^\.[A-Za-z0-9_.]*:\="
syn match tavrikLabel "^\s\+\zs[A-Za-z_.]\+:"
syn match tavrikLocal "\s\zs\.[A-Za-z0-9_][A-Za-z0-9_.]*" contained
syn match tavrikHex "\$\x*"
syn match tavrikBinary "%[01][01_]*"
syn match tavrikDecimal "\<\d\+\>"
syn match tavrikChar "'.'"
syn match tavrikMacroArg "\\\(?[1-9]\|[1-9@#]\)"
syn region tavrikString start=+"+ end=+"\|$+ oneline
syn region tavrikBraced start=+{+ end=+}\|$+ oneline
syn match tavrikComment ";.*$" contains=tavrikTodo
syn match tavrikComment "^\*.*$"
syn keyword tavrikTodo TODO FIXME XXX contained

hi def link tavrikMnemonic Statement
hi def link tavrikBuiltin Function
hi def link tavrikRegister Special
hi def link tavrikDirective PreProc
hi def link tavrikConditional PreCondit
hi def link tavrikMacroWord Macro
hi def link tavrikAssign Operator
hi def link tavrikLabel Label
hi def link tavrikLocalLabel Label
hi def link tavrikHex Number
hi def link tavrikBinary Number
hi def link tavrikDecimal Number
hi def link tavrikChar Character
hi def link tavrikMacroArg Identifier
hi def link tavrikString String
hi def link tavrikBraced String
hi def link tavrikComment Comment
hi def link tavrikTodo Todo

let b:current_syntax = "tavrik"
let &cpo = s:cpo_save
unlet s:cpo_save
