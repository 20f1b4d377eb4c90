; demo.asm - a first NES program: it loads a palette, draws a brick frame around the screen and a
; block-letter "NES" in its middle, then waits while the NMI handler counts frames.
;
; Assemble it in this folder with:   make          (or: tavrik -S demo; writes DEMO.NES and DEMO.LST)
; and the variant with its debugging aid (a frame counter in the top-left corner) with:   make debug
;
; Layout of the image (banks are 8 KB; the 6502 sees PRG banks 0-3 at $8000, $A000, $C000, $E000):
;   bank 0   $8000   tables: the palette and the logo
;   bank 1   $A000   free
;   bank 2   $C000   free
;   bank 3   $E000   code, and the interrupt vectors at $FFFA
;   bank 4   CHR     the background tiles, seen by the PPU at $0000
;
; Source syntax in brief: labels start in column 0, everything else is indented; a zero-page operand
; is written with '<' (sta <ptr), an indirect one with brackets (lda [ptr],y); labels that start with
; '.' are local to the last global label.

        .list

; ---- iNES header -------------------------------------------------------------------------------
        .inesprg 2              ; two 16 KB PRG banks: image banks 0-3
        .ineschr 1              ; one 8 KB CHR bank: image bank 4
        .inesmap 0              ; mapper 0: no bank switching
        .inesmir 1              ; vertical mirroring

        .include "nes.inc"      ; PPUCTRL, PPUDATA, NAMETABLE_0 and the other hardware names

; ---- Build options -------------------------------------------------------------------------------
        .ifndef DEBUG           ; make debug defines DEBUG = 1 on the command line (-D DEBUG=1)
DEBUG           = 0
        .endif

; ---- Helpers ---------------------------------------------------------------------------------------
; tile_at(column, row): the PPU address of a tile of the first screen.
tile_at .func NAMETABLE_0 + (\2)*32 + (\1)

; ppu_addr ADDRESS: points the PPU at ADDRESS for the following PPUDATA writes (changes A).
        .macro ppu_addr
        lda PPUSTATUS           ; reset the PPU's address latch
        lda #HIGH(\1)
        sta PPUADDR
        lda #LOW(\1)
        sta PPUADDR
        .endm

; ---- Tiles of bank 4 ---------------------------------------------------------------------------
TILE_BLANK      = 0
TILE_BRICK      = 1
TILE_BLOCK      = 2
TILE_DIGITS     = 3             ; tiles 3-18: the digits 0-F

; ---- The logo: 12 x 5 tiles, its top-left corner at row 12, column 10 ---------------------------
LOGO_WIDTH      = 12
LOGO_HEIGHT     = 5
LOGO_TOP        = tile_at(10, 12)

        .if LOGO_WIDTH > 32 | LOGO_HEIGHT > 30
        .fail                   ; the logo does not fit on the screen
        .endif

; ---- Zero-page variables -----------------------------------------------------------------------
        .zp
frame_count     .ds 1           ; counted up by the NMI handler
ptr             .ds 2           ; source pointer of copy_to_ppu
vram            .ds 2           ; PPU address of the next logo row
rows_left       .ds 1

; ---- Bank 0: tables ----------------------------------------------------------------------------
        .code
        .bank 0, "tables"
        .org $8000

palette .incbin "demo.pal"      ; 32 colour numbers: 4 background palettes, then 4 sprite palettes

logo    .db 2,0,0,2, 0, 2,2,2, 0, 2,2,2
        .db 2,2,0,2, 0, 2,0,0, 0, 2,0,0
        .db 2,0,2,2, 0, 2,2,0, 0, 2,2,2
        .db 2,0,0,2, 0, 2,0,0, 0, 0,0,2
        .db 2,0,0,2, 0, 2,2,2, 0, 2,2,2

; ---- Bank 3: code ------------------------------------------------------------------------------
        .bank 3, "code"
        .org $E000

; Reset: put the machine in a known state, then set up the screen and turn it on.
reset   sei                     ; no interrupts while setting up
        cld                     ; no decimal mode on this 6502
        ldx #$40
        stx APU_FRAME           ; no APU frame interrupt
        ldx #$FF
        txs                     ; the stack starts at $01FF
        inx                     ; X = 0
        stx PPUCTRL             ; no NMI yet
        stx PPUMASK             ; rendering off
        stx DMC_FREQ            ; no DMC interrupt
        bit PPUSTATUS           ; clear a vblank flag left from before the reset

.vblank1
        bit PPUSTATUS           ; the PPU needs two frames to warm up: wait for the first
        bpl .vblank1

        lda #0                  ; clear the 2 KB of RAM, X running from 0 to 255
.clear  sta <$00,x
        sta $0100,x
        sta $0200,x
        sta $0300,x
        sta $0400,x
        sta $0500,x
        sta $0600,x
        sta $0700,x
        inx
        bne .clear

.vblank2
        bit PPUSTATUS           ; the second frame: the PPU is ready
        bpl .vblank2

        jsr load_palette
        jsr draw_frame
        jsr draw_logo

        lda #0                  ; scroll to the top-left corner
        sta PPUSCROLL
        sta PPUSCROLL
        lda #%10000000          ; NMI at each vblank; screen $2000, tiles from $0000
        sta PPUCTRL
        lda #%00001010          ; show the background, also in the leftmost 8 pixels
        sta PPUMASK

forever jmp forever             ; all further work happens in the NMI handler

; NMI, once per frame at the start of the vblank.
nmi     pha
        inc <frame_count
        .if DEBUG               ; show the high digit of the frame count inside the frame's corner
        ppu_addr tile_at(1, 1)
        lda <frame_count
        lsr a
        lsr a
        lsr a
        lsr a
        clc
        adc #TILE_DIGITS
        sta PPUDATA
        lda #0                  ; writing PPUADDR moved the scroll position: back to the corner
        sta PPUSCROLL
        sta PPUSCROLL
        .endif
        pla
        rti

; IRQ: none is enabled.
irq     rti

; load_palette: writes the 32 palette entries into the PPU's palette RAM.
load_palette
        ppu_addr PALETTE_RAM
        lda #LOW(palette)
        sta <ptr
        lda #HIGH(palette)
        sta <ptr+1
        ldx #32
        jmp copy_to_ppu

; draw_frame: fills the first screen with blank tiles inside a frame of bricks, and sets its
; attributes to background palette 0.
draw_frame
        ppu_addr NAMETABLE_0
        ldy #0                  ; Y: row 0-29
.row    ldx #0                  ; X: column 0-31
.column lda #TILE_BRICK
        cpy #0
        beq .put
        cpy #29
        beq .put
        cpx #0
        beq .put
        cpx #31
        beq .put
        lda #TILE_BLANK
.put    sta PPUDATA
        inx
        cpx #32
        bne .column
        iny
        cpy #30
        bne .row
        lda #0                  ; the 64 attribute bytes follow the 960 tiles
        ldx #64
.attribute
        sta PPUDATA
        dex
        bne .attribute
        rts

; draw_logo: copies the logo into the middle of the first screen, one row at a time.
draw_logo
        lda #LOW(logo)
        sta <ptr
        lda #HIGH(logo)
        sta <ptr+1
        lda #LOW(LOGO_TOP)
        sta <vram
        lda #HIGH(LOGO_TOP)
        sta <vram+1
        lda #LOGO_HEIGHT
        sta <rows_left
.row    lda PPUSTATUS
        lda <vram+1
        sta PPUADDR
        lda <vram
        sta PPUADDR
        ldx #LOGO_WIDTH
        jsr copy_to_ppu
        clc                     ; ptr: on to the next logo row
        lda <ptr
        adc #LOGO_WIDTH
        sta <ptr
        lda <ptr+1
        adc #0
        sta <ptr+1
        clc                     ; vram: one screen row (32 tiles) further down
        lda <vram
        adc #32
        sta <vram
        lda <vram+1
        adc #0
        sta <vram+1
        dec <rows_left
        bne .row
        rts

; copy_to_ppu: writes X bytes (1-255) from [ptr] to PPUDATA.
copy_to_ppu
        ldy #0
.next   lda [ptr],y
        sta PPUDATA
        iny
        dex
        bne .next
        rts

; ---- Interrupt vectors, the last six bytes of the address space --------------------------------
        .org $FFFA
        .dw nmi                 ; $FFFA: at each vblank once PPUCTRL bit 7 is set
        .dw reset               ; $FFFC: at power-on and reset
        .dw irq                 ; $FFFE: IRQ and BRK

; ---- Bank 4: CHR, the tiles ----------------------------------------------------------------------
; A tile is 16 bytes: 8 rows of bit plane 0, then 8 rows of bit plane 1; each pixel's colour is
; its plane 0 bit plus twice its plane 1 bit (0 is the background colour).
        .bank 4, "tiles"
        .org $0000

blank   .ds 16                  ; tile 0
brick   .db $FF,$80,$80,$80,$FF,$08,$08,$08     ; tile 1: mortar in colour 1 ...
        .db $00,$7F,$7F,$7F,$00,$F7,$F7,$F7     ; ... bricks in colour 2
block   .db $7E,$FF,$FF,$FF,$FF,$FF,$FF,$7E     ; tile 2: a rounded block in colour 3
        .db $7E,$FF,$FF,$FF,$FF,$FF,$FF,$7E

; ---- More tiles --------------------------------------------------------------------------------
; Tiles 3 and up go here: tiles cut from pictures with .INCCHR, and tiles written as rows of pixels
; with .DEFCHR. tiles.pcx and tiles.png (both written by make_tiles.py) are one picture of 16 x 16
; tiles, as PCX and as an indexed PNG of 4 colours: its top tile row holds the digits 0-F, the next
; two rows simple shapes in colours 1 and 2. Either file gives the same tiles.
digits  .incchr "tiles.pcx", 16, 3      ; tiles 3-50: three tile rows of the picture
face    .defchr $00111100,$01000010,$10300301,$10000001,$12000021,$10222201,$01000010,$00111100
                                        ; tile 51: a face, one hexadecimal digit per pixel

; The second pattern table ($1000-$1FFF of the CHR bank) holds the whole picture, 256 tiles.
        .org $1000
picture .incchr "tiles.png"             ; the PNG file of the picture
