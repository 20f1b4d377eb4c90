2; a small program touching every kind of line
        .inesmap 1
        .inesmir 1
        .zp
zvar:   .ds 2
        .bss
        .rsset $300
buf     .rs 16
        .code
        .org $C000
sum     .func (\1+\2)*2
push    .macro
        lda #\1
        pha
        .if \# > 1
        lda #\2
        .else
        lda #\?1
        .endif
        .endm
reset:  sei
        ldx #$FF
        txs
.loop   lda [zvar],y
        sta buf,x
        dex
        bne .loop
        push 1
        push 2, 3
        push {$10}
        lda #LOW(sum(2,3))
        jmp [vec]
vec:    .dw reset, HIGH(reset), BANK(reset), PAGE(reset)
        .db "text", 'x', %1010_0101, -1 & $FF, \
            1 << 3, 7 % 3
        .ifdef DORNVALE
        .db 1 ; always
        .endif
