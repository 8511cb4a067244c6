; Dravik demo firmware
;
; A small monitor for the machine: it shows a banner and a prompt with a
; blinking cursor, echoes what is typed (Backspace deletes, Enter ends the
; line, the four text rows scroll up when full) and understands three
; commands:
;
;   DIR         lists the files on the floppy disk with their sizes
;   TIME        shows the timer register TM as minutes:seconds
;   SEND text   sends the text and CR LF out of the serial interface
;   RECV        turns the serial receiver on and shows the text that
;               arrives, until an end-of-file byte &H1A or a key press
;
; Key 2 (the top key of the left column) powers the machine off with the
; off instruction; releasing key 67 wakes it again with the screen as it
; was.
;
; Memory: the vectors sit in the 16-bit-wide ROM (region 0), everything
; else in the byte-wide ROM from &H0C00 (region 1). Both lie in segment 0.
; IB bits 6-7 = 2 make offsets below &H8000 a common area, so the ROM's
; code and tables are seen from every segment; the firmware's RAM is the
; upper half of segment 1 (&H8000-&HFFFF, physical &H18000-&H1FFFF).
;
;   UA = &H54   normal: stack, IX and pointer pairs, IZ all in segment 1
;   UA = &HD4   device access: IZ addresses segment 3, the I/O segment
;               (floppy drive at &HFFFC-&HFFFF, serial interface at 0-7,
;               reached with the common area switched off)
;
; Registers:
;   $0          character or argument
;   $1-$7       scratch of the screen and device routines
;   $8-$19      numbers, pointers and counters of the commands
;   $20, $21    text cursor: row 0-3, column 0-31
;   $22, $23    LCD timer interrupt: saved flags, tick count
;   $24-$31     key interrupt
; The interrupt handlers touch nothing else but RAM above &H8000, so the
; main program never has to protect itself from them.
;
; LCD: two controller chips, 16 characters of 6 pixel columns per text row
; each (chip 0 the left half, chip 1 the right). A character code travels
; low nibble first, so it is sent with its nibbles exchanged.

; ---------------------------------------------------------------- vectors

        wide
        org &H00000
        jp reset                ; machine reset
        org &H00010
        jp wake                 ; the processor wakes here after off
        org &H00022
        rtn                     ; trp: nothing to do
        org &H00032
        jp lcd_timer_isr        ; source &H01: the LCD timer
        org &H00042
        rtni                    ; source &H02 (minutes): never enabled
        org &H00052
        rtni                    ; source &H04: never enabled
        org &H00062
        jp key_isr              ; source &H08: a key press
        org &H00072
        rtni                    ; source &H10 (serial line): never enabled
        bytewide

; ------------------------------------------------------------- constants
;
; UA, IB, IA and IE values, LCD control bytes (ppo) and LCD commands, as
; they appear in immediate operands below:
;   UA &H54 normal, &HD4 device access; IB &H80 common area below &H8000
;   IA &HBD  key interrupt on, strobe line 13 (every key), mask &HF0FF
;   IE &H48  sources &H08 (keys) and &H01 (LCD timer) enabled
;   ppo &HC7 controllers and timer running, both enable lines, command
;   ppo &HC6 the same for data
;   stl &H14 display on;  &H28 character width 6;  &HCD timer period 4096
;   stl &H39 cursor shown, drawn with xor;  &H29 cursor hidden

; ------------------------------------------------------------ start-up

        org &H00C00

reset:
        ldw $8,reset_stacked
        jp setup_machine
reset_stacked:
        cal clear_text
        cal serial_init
        cal fdd_init
        cal lcd_init
        ld $20,0
        ld $21,0
        pre ix,msg_banner
        cal puts_line
        pre ix,msg_ready
        cal puts_line
        cal prompt
        jp run

; After off: memory and the main registers are as they were, but the LCD
; controller was reset and UA, IA and IE cleared.
wake:
        ldw $8,wake_stacked
        jp setup_machine
wake_stacked:
        cal lcd_init
        cal redraw_screen
run:
        cal cursor_update
        pst ia,&HBD             ; a key press on any line interrupts
        pst ie,&H48             ; keys and LCD timer
        jp main_loop

; Segments, common area and stacks. Until SS is set there is no stack,
; so this returns through the address in $8.
setup_machine:
        pst ua,&H54
        pst ib,&H80
        pre ss,stack_top
        pre us,user_stack_top
        jp $8

; Text buffer and key ring empty, blink counter at zero.
clear_text:
        pre ix,text_buf
        ld $0,&H20
        ld $1,128
ct_fill:
        sti $0,(ix+0)
        sb $1,1
        jr nz,ct_fill
        ld $0,0
        ldw $2,key_head
        st $0,($2)
        ldw $2,key_tail
        st $0,($2)
        ld $23,0
        rtn

; ------------------------------------------------------------ main loop
;
; Keys arrive in the key ring from the key interrupt; the LCD timer
; interrupt counts ticks in $23, which time the cursor's blinking.

main_loop:
        cal next_key
        jr z,ml_blink
        cal key_char
        cal handle_char
ml_blink:
        cal blink_cursor
        jr main_loop

; Takes the next key from the ring: $0 = its table index (line and bit);
; Z set when the ring is empty.
next_key:
        ldw $2,key_head
        ld $4,($2)
        ldw $2,key_tail
        ld $5,($2)
        sbc $4,$5
        rtn z
        ldw $6,key_ring
        ad $6,$5                ; the ring lies within one 256-byte page
        ld $0,($6)
        ad $5,1
        an $5,&H0F
        st $5,($2)              ; the slot is free again
        orc $5,&HFF             ; NZ: a key
        rtn

; $0 in: the key's table index; out: the character it types (0: none).
key_char:
        ldw $2,key_chars
        ld $4,$0
        ld $5,0
        adw $2,$4
        ld $0,($2)
        rtn

; One typed character: printable ones are echoed while the row has room.
handle_char:
        sbc $0,0
        rtn z
        sbc $0,1
        jp z,power_off
        sbc $0,8
        jr z,hc_backspace
        sbc $0,13
        jp z,enter_line
        sbc $21,31              ; the last column stays free for the cursor
        rtn nc
        cal putc
        jp cursor_update
hc_backspace:
        sbc $21,2               ; never into the prompt
        rtn z
        rtn c
        sb $21,1
        ld $0,&H20
        cal put_char
        jp cursor_update

; Enter: the line after the prompt becomes the command line.
enter_line:
        cal text_pointer
        sb $2,$21
        ad $2,2                 ; ($2) = the row's column 2
        ldw $4,line_buf
        ld $6,$21
        sb $6,2                 ; characters typed
el_copy:
        sbc $6,0
        jr z,el_end
        ld $0,($2)
        st $0,($4)
        ad $2,1
        ad $4,1
        sb $6,1
        jr el_copy
el_end:
        ld $0,0
        st $0,($4)
        cal newline
        cal run_command
        cal prompt
        jp cursor_update

prompt:
        pre ix,msg_prompt
        jp puts

; Interrupts off, so that nothing but key 67 wakes the processor, which
; then starts again at &H0010.
power_off:
        pst ie,&H00
        off

; ------------------------------------------------------------- commands

run_command:
        ldw $8,line_buf
        ld $0,($8)
        sbc $0,0
        rtn z                   ; an empty line
        pre ix,word_dir
        cal match_word
        jp z,cmd_dir
        pre ix,word_time
        cal match_word
        jp z,cmd_time
        pre ix,word_send
        cal match_word
        jp z,cmd_send
        pre ix,word_recv
        cal match_word
        jp z,cmd_recv
        pre ix,msg_help
        jp puts_line

; Z when the command line starts with the word at IX followed by its end
; or a blank; ($12) then points at the rest of the line.
match_word:
        ldw $12,line_buf
mw_char:
        ldi $14,(ix+0)
        sbc $14,0
        jr z,mw_end
        ld $15,($12)
        sbc $15,$14
        rtn nz
        ad $12,1
        jr mw_char
mw_end:
        ld $15,($12)
        sbc $15,0
        rtn z
        sbc $15,&H20
        rtn nz
        ad $12,1                ; the blank before the argument
        sbc $15,$15             ; Z
        rtn

; TIME: "TM m:ss" from the timer register.
cmd_time:
        pre ix,msg_time
        cal puts
        gst tm,$8
        ld $0,$8
        did $0
        bid $0
        bid $0                  ; minutes: bits 6-7
        ad $0,&H30
        cal putc
        ld $0,&H3A              ; ":"
        cal putc
        an $8,&H3F              ; seconds: bits 0-5
        ld $9,0
        ldm $10,$9,2
        cal bin_to_bcd
        ld $0,$12
        did $0
        ad $0,&H30
        cal putc
        ld $0,$12
        an $0,&H0F
        ad $0,&H30
        cal putc
        jp newline

; SEND text: the text and CR LF out of the serial interface.
cmd_send:
        ld $0,($12)
        sbc $0,0
        jr z,cs_end
        cal serial_put
        ad $12,1
        jr cmd_send
cs_end:
        ld $0,13
        cal serial_put
        ld $0,10
        cal serial_put
        pre ix,msg_sent
        jp puts_line

; RECV: what arrives over the serial interface, shown as it comes; LF
; starts a new row, other control characters are dropped. It ends at an
; end-of-file byte &H1A or at a key press (which types nothing). The
; receiver runs at a slower rate than SEND, so that a byte is shown, even
; with a scroll, before the next one arrives; it is off again after.
cmd_recv:
        pre ix,msg_recv
        cal puts_line
        ld $0,&H9C              ; mode: 1516 cycles a bit, 9-bit frames
        ld $1,&H03              ; control: transmitter and receiver on
        cal serial_setup
cr_wait:
        cal next_key
        jr nz,cr_end
        cal serial_get
        jr z,cr_wait
        sbc $0,&H1A
        jr z,cr_end
        cal show_received
        jr cr_wait
cr_end:
        cal serial_init
        sbc $21,0
        cal nz,newline          ; the received text's last row
        pre ix,msg_received
        jp puts_line

; A received byte $0: printable characters are shown, LF moves to the next
; row, anything else is dropped.
show_received:
        sbc $0,10
        jp z,newline
        sbc $0,&H20
        rtn c
        sbc $0,&H7F
        rtn nc
        jp putc

; DIR: every file of the disk with its size, one a row.
cmd_dir:
        ld $0,18                ; list files
        cal fdd_command
        ld $8,11                ; name pattern: eleven "?" match every name
cd_pattern:
        ld $0,&H3F
        cal fdd_put
        sb $8,1
        jr nz,cd_pattern
        cal fdd_get             ; the number of files
        jr c,cd_error
        sbc $0,0
        jr z,cd_none
        ldw $10,dir_left
        st $0,($10)
cd_entry:
        ld $0,3                 ; next listing entry: 20 bytes
        cal fdd_command
        ldw $10,dir_entry
        ld $8,20
cd_byte:
        cal fdd_get
        jr c,cd_error
        st $0,($10)
        ad $10,1
        sb $8,1
        jr nz,cd_byte
        cal print_entry
        ldw $10,dir_left
        ld $0,($10)
        sb $0,1
        st $0,($10)
        jr nz,cd_entry
        rtn
cd_none:
        pre ix,msg_nofiles
        jp puts_line
cd_error:
        pre ix,msg_diskerr
        jp puts_line

; One listing entry: NAME.EXT, then the size from column 14.
print_entry:
        pre ix,dir_name
        ld $8,8
        cal print_field
        pre ix,dir_ext
        ld $0,(ix+0)
        sbc $0,&H20
        jr z,pe_size            ; no extension
        ld $0,&H2E              ; "."
        cal putc
        ld $8,3
        cal print_field
pe_size:
        ld $0,&H20
        cal putc
        sbc $21,14
        jr c,pe_size
        pre ix,dir_size
        ld $8,(ix+0)
        ld $9,(ix+1)
        ld $10,(ix+2)
        ld $11,(ix+3)
        cal bin_to_bcd
        cal print_decimal
        jp newline

; Up to $8 characters from IX, ending at the first blank.
print_field:
        ldi $0,(ix+0)
        sbc $0,&H20
        rtn z
        gre ix,$18
        cal putc
        pre ix,$18
        sb $8,1
        jr nz,print_field
        rtn

; ------------------------------------------------------------- numbers

; $8-$11 (binary, least significant byte first) into $12-$16 (ten BCD
; digits, least significant first), doubling the decimal number for each
; bit from the top. Uses $17.
bin_to_bcd:
        ld $12,0
        ldm $13,$12,4
        ld $17,32
bb_bit:
        biuw $8
        rouw $10                ; carry: the next bit from the top
        jr c,bb_one
        adbm $12,$12,5
        jr bb_next
bb_one:
        adbm $12,$12,5
        adbm $12,1,5
bb_next:
        sb $17,1
        jr nz,bb_bit
        rtn

; The BCD number in $12-$16 without its leading zeros. Uses $17, $18.
print_decimal:
        ld $17,16
        ld $18,0                ; no digit printed yet
pd_register:
        psr sx,$17
        ld $0,$sx
        did $0
        cal pd_digit
        psr sx,$17
        ld $0,$sx
        an $0,&H0F
        cal pd_digit
        sb $17,1
        sbc $17,11
        jr nz,pd_register
        sbc $18,0
        rtn nz
        ld $0,&H30              ; the number was 0
        jp putc
pd_digit:
        sbc $18,0
        jr nz,pd_show
        sbc $0,0
        rtn z                   ; a leading zero
pd_show:
        ld $18,1
        ad $0,&H30
        jp putc

; --------------------------------------------------------------- screen
;
; text_buf holds the 4 x 32 characters of the screen; ($20, $21) is where
; the next character goes.

; Prints the zero-terminated string at IX.
puts:
        ldi $0,(ix+0)
        sbc $0,0
        rtn z
        gre ix,$18              ; putc may scroll, which uses IX
        cal putc
        pre ix,$18
        jr puts

puts_line:
        cal puts
        jp newline

; Prints $0 and moves on; a full row continues on the next.
putc:
        cal put_char
        ad $21,1
        sbc $21,32
        rtn nz
newline:
        ld $21,0
        ad $20,1
        sbc $20,4
        rtn nz
        ld $20,3
; Rows 1-3 move up one row and the bottom row is blank.
scroll:
        pre ix,text_row1
        pre iy,text_last
        pre iz,text_buf
        bup
        pre ix,text_row3
        ld $0,&H20
        ld $1,32
sc_blank:
        sti $0,(ix+0)
        sb $1,1
        jr nz,sc_blank
        jp redraw_screen

; Stores $0 at the cursor and draws it there.
put_char:
        cal text_pointer
        st $0,($2)
        cal lcd_locate
        jp lcd_char

; ($2) = the text_buf cell of row $20, column $21. Uses $4.
text_pointer:
        ldw $2,text_buf
        ld $4,$20
        diu $4
        biu $4                  ; row x 32
        ad $4,$21
        ad $2,$4                ; the buffer starts a 256-byte page
        rtn

; Draws the whole text buffer. Each chip's four rows of 16 characters
; follow one another in its display memory, so one draw command a chip
; does.
redraw_screen:
        pre ix,text_buf
        ld $2,&H83              ; draw characters, chip 0, replace
        cal rs_chip
        pre ix,text_right
        ld $2,&H93              ; chip 1
rs_chip:
        ld $3,0
        ld $4,0                 ; address 0, row 0
        ppo &HC7
        stlm $2,3
        ppo &HC6
        ld $6,4
rs_row:
        ld $7,16
rs_char:
        ldi $0,(ix+0)
        cal lcd_char
        sb $7,1
        jr nz,rs_char
        ldi $0,(ix+15)          ; past the other chip's half of the row
        sb $6,1
        jr nz,rs_row
        rtn

; ----------------------------------------------------------------- LCD

lcd_init:
        ppo &HC7
        stl &H14                ; display on
        stl &H28                ; characters 6 pixel columns wide
        stl &HCD                ; timer period 4096 cycles
        stl &H29                ; cursor hidden until placed
        ld $8,1
        ldm $9,$8,7             ; $8-$15: the bottom pixel of each column
        ld $2,&H06              ; cursor pattern of chip 0, origin 0
        cal li_pattern
        ld $2,&H16              ; chip 1
        cal li_pattern
        ld $8,0
        ldm $9,$8,7             ; $8-$15: blank columns
        ld $2,&H82              ; write display memory, chip 0, replace
        cal li_clear
        ld $2,&H92              ; chip 1
li_clear:
        ld $3,0
        ld $4,0                 ; from address 0, row 0
        ppo &HC7
        stlm $2,3
        ppo &HC6
        ld $6,48                ; 768 cells: 48 x 8 bytes
lc_bytes:
        stlm $8,8
        sb $6,1
        jr nz,lc_bytes
        rtn
; The underline repeats every two cells, so it fits every character
; position whatever the origin.
li_pattern:
        ld $3,0
        ppo &HC7
        stlm $2,2
        ppo &HC6
        stlm $8,8               ; the 16 pattern cells
        rtn

; Sends character $0 to the current draw command. Uses $1, $2.
lcd_char:
        ld $1,$0
        diu $1
        ld $2,$0
        did $2
        or $1,$2
        stl $1
        rtn

; Starts a draw command at the text cell of row $20, column $21.
lcd_locate:
        cal cell_position
        ld $2,$5
        or $2,&H08              ; combine operation 4: replace
        diu $2
        or $2,&H03              ; command 3: draw characters
        ld $4,$20
        ppo &HC7
        stlm $2,3
        ppo &HC6
        rtn

; Where column $21 lies: $5 = its chip (column / 16); character k =
; column mod 16 starts at cell column (k mod 8) x 12 of the left half row,
; or of the right half row for k >= 8. $3 = that cell column as the
; address nibbles of commands 1-3 and 14 take it: low nibble, then
; cell column / 16 with bit 3 for the right half. Uses $1, $4.
cell_position:
        ld $1,$21
        an $1,&H07
        biu $1
        biu $1                  ; (k mod 8) x 4
        ld $3,$1
        biu $3
        ad $3,$1                ; x 12
        ld $1,$3
        an $1,&H0F
        did $3
        ld $4,$21
        an $4,&H08              ; right half row
        or $3,$4
        diu $3
        or $3,$1
        ld $5,$21
        did $5
        rtn

; The hardware cursor to the text cursor, shown, its blink restarted.
cursor_update:
        cal cell_position
        ld $2,$5
        diu $2
        or $2,&H0E              ; command 14: cursor position of this chip
        ld $4,$20
        ppo &HC7
        stlm $2,3
        xr $5,&H01
        ld $2,$5
        diu $2
        or $2,&H0E              ; the other chip's cursor ...
        ld $3,&H7F              ; ... beyond its half row, where none is drawn
        ld $4,0
        stlm $2,3
        stl &H39                ; cursor shown
        ld $23,0
        ldw $2,blink_phase
        ld $1,1
        st $1,($2)
        rtn

; Every 32 LCD timer ticks (about 0.3 s) the cursor changes.
blink_cursor:
        sbc $23,32
        rtn c
        ld $23,0
        ldw $2,blink_phase
        ld $1,($2)
        xr $1,&H01
        st $1,($2)
        ppo &HC7
        jr z,bc_hide
        stl &H39
        rtn
bc_hide:
        stl &H29
        rtn

; ------------------------------------------------------ floppy drive
;
; Registers at &HFFFC (control), &HFFFE (data), &HFFFF (command, status)
; of the I/O segment. Status bit 0 is clear while a reply byte waits,
; bit 3 set once the command has ended.

fdd_select:
        pst ua,&HD4
        pre iz,&HFFFC
        rtn

; A rising control bit 6 resets the drive's protocol.
fdd_init:
        cal fdd_select
        ld $0,&H00
        st $0,(iz+0)
        ld $0,&H40
        st $0,(iz+0)
        jr io_done

; Starts command $0.
fdd_command:
        cal fdd_select
        st $0,(iz+3)
        jr io_done

; Sends parameter byte $0.
fdd_put:
        cal fdd_select
        st $0,(iz+2)
        jr io_done

; Waits for a reply byte: $0 with carry clear, or carry set when the
; command ended without one. Uses $1.
fdd_get:
        cal fdd_select
fg_wait:
        ld $1,(iz+3)
        anc $1,&H01
        jr z,fg_byte
        anc $1,&H08
        jr z,fg_wait
        pst ua,&H54
        orc $1,0                ; carry
        rtn
fg_byte:
        ld $0,(iz+2)
        pst ua,&H54
        anc $0,0                ; no carry
        rtn

io_done:
        pst ua,&H54
        rtn

; -------------------------------------------------- serial interface
;
; Registers at offsets 0-7 of the I/O segment, below the common area,
; which is switched off around every access. Write registers: 0 mode,
; 1 control, 3 byte to send; read register 0: status, bit 0 busy.

serial_select:
        pst ua,&HD4
        pst ib,&H00
        pre iz,&H0000
        rtn

serial_done:
        pst ib,&H80
        jr io_done

serial_init:
        ld $0,&H1C              ; mode: 94 cycles a bit, 9-bit frames
        ld $1,&H01              ; control: transmitter on
; Mode $0, control $1.
serial_setup:
        cal serial_select
        st $0,(iz+0)
        st $1,(iz+1)
        jr serial_done

; A received byte in $0, NZ; Z when none has arrived. Reading it makes
; room for the next. Uses $1.
serial_get:
        cal serial_select
        ld $1,(iz+0)
        an $1,&H02              ; status: a byte ready
        jr z,sg_done
        ld $0,(iz+2)
sg_done:
        pst ib,&H80
        pst ua,&H54
        sbc $1,0
        rtn

; Sends $0 and waits until it has gone. Uses $1.
serial_put:
        cal serial_select
        st $0,(iz+3)
sp_wait:
        ld $1,(iz+0)
        anc $1,&H01
        jr nz,sp_wait
        jr serial_done

; ------------------------------------------------------------ interrupts

; Source &H01: one more tick for the cursor's blinking.
lcd_timer_isr:
        gfl $22
        ad $23,1
        pfl $22
        rtni

; Source &H08: finds the pressed key line by line and puts its table
; index, (line - 1) x 16 + bit, into the key ring (dropped when full).
key_isr:
        gfl $24
        ld $25,1
ki_line:
        ld $26,$25
        or $26,&HB0             ; key interrupt and mask kept
        pst ia,$26
        gre ky,$26              ; $26: bits 0-7, $27: bits 8-15
        an $27,&HC0             ; bits 8-11 are status inputs, not keys
        ld $28,$25
        sb $28,1
        diu $28
        ld $29,16
ki_bit:
        bidw $27                ; carry: the next bit from the bottom
        jr c,ki_found
        ad $28,1
        sb $29,1
        jr nz,ki_bit
        ad $25,1
        sbc $25,10
        jr nz,ki_line
        jr ki_done              ; already released
ki_found:
        ldw $30,key_head
        ld $29,($30)
        ld $26,$29
        ad $26,1
        an $26,&H0F             ; the head after this key
        ldw $30,key_tail
        ld $27,($30)
        sbc $27,$26
        jr z,ki_done            ; the ring is full
        ldw $30,key_ring
        ad $30,$29
        st $28,($30)
        ldw $30,key_head
        st $26,($30)
ki_done:
        pst ia,&HBD
        pfl $24
        rtni

; ---------------------------------------------------------------- tables

; What each key types, by key-matrix line (1-9) and KY bit (0-15), at
; (line - 1) x 16 + bit. The comments name the key codes on those bits
; and what they type ("-": nothing). 1 powers off, 8 is Backspace, 13
; Enter; key 67 (line 1) only wakes the machine.
key_chars:
        db &H00,&H00,&H00,&H00      ; line 1, bits 0-3: no keys
        db &H00,&H00,&H00,&H00      ; line 1, bits 4-7: 67 -
        db &H00,&H00,&H00,&H00      ; line 1, bits 8-11: no keys
        db &H00,&H00,&H00,&H00      ; line 1, bits 12-15: no keys
        db &H00,&H00,&H00,&H00      ; line 2, bits 0-3: 46 -, 45 -, 13 -, 11 -
        db &H00,&H00,&H00,&H01      ; line 2, bits 4-7: 9 -, 7 -, 5 -, 2 OFF
        db &H00,&H00,&H00,&H00      ; line 2, bits 8-11: no keys
        db &H00,&H00,&H00,&H00      ; line 2, bits 12-15: 49 -, 47 -
        db &H00,&H00,&H37,&H00      ; line 3, bits 0-3: 52 -, 51 -, 63 '7', 12 -
        db &H00,&H00,&H00,&H00      ; line 3, bits 4-7: 10 -, 8 -, 6 -, 4 -
        db &H00,&H00,&H00,&H00      ; line 3, bits 8-11: no keys
        db &H00,&H00,&H00,&H00      ; line 3, bits 12-15: 50 -, 48 -
        db &H00,&H00,&H00,&H4F      ; line 4, bits 0-3: 53 -, 57 -, 34 -, 32 'O'
        db &H55,&H54,&H45,&H51      ; line 4, bits 4-7: 30 'U', 28 'T', 26 'E', 24 'Q'
        db &H00,&H00,&H00,&H00      ; line 4, bits 8-11: no keys
        db &H00,&H00,&H00,&H00      ; line 4, bits 12-15: 55 -, 54 -
        db &H28,&H00,&H34,&H50      ; line 5, bits 0-3: 59 '(', 58 -, 68 '4', 33 'P'
        db &H49,&H59,&H52,&H57      ; line 5, bits 4-7: 31 'I', 29 'Y', 27 'R', 25 'W'
        db &H00,&H00,&H00,&H00      ; line 5, bits 8-11: no keys
        db &H00,&H00,&H00,&H29      ; line 5, bits 12-15: 56 -, 60 ')'
        db &H39,&H38,&H00,&H4B      ; line 6, bits 0-3: 65 '9', 64 '8', 23 -, 21 'K'
        db &H48,&H46,&H53,&H00      ; line 6, bits 4-7: 19 'H', 17 'F', 15 'S', 1 -
        db &H00,&H00,&H00,&H00      ; line 6, bits 8-11: no keys
        db &H00,&H00,&H00,&H5E      ; line 6, bits 12-15: 62 -, 61 '^'
        db &H36,&H35,&H31,&H4C      ; line 7, bits 0-3: 70 '6', 69 '5', 73 '1', 22 'L'
        db &H4A,&H47,&H44,&H41      ; line 7, bits 4-7: 20 'J', 18 'G', 16 'D', 14 'A'
        db &H00,&H00,&H00,&H00      ; line 7, bits 8-11: no keys
        db &H00,&H00,&H2F,&H08      ; line 7, bits 12-15: 72 '/', 66 BS
        db &H33,&H32,&H20,&H3A      ; line 8, bits 0-3: 75 '3', 74 '2', 44 ' ', 42 ':'
        db &H4E,&H56,&H58,&H00      ; line 8, bits 4-7: 40 'N', 38 'V', 36 'X', 3 -
        db &H00,&H00,&H00,&H00      ; line 8, bits 8-11: no keys
        db &H00,&H00,&H2D,&H2A      ; line 8, bits 12-15: 77 '-', 71 '*'
        db &H00,&H2E,&H30,&H2C      ; line 9, bits 0-3: 80 -, 79 '.', 78 '0', 43 ','
        db &H4D,&H42,&H43,&H5A      ; line 9, bits 4-7: 41 'M', 39 'B', 37 'C', 35 'Z'
        db &H00,&H00,&H00,&H00      ; line 9, bits 8-11: no keys
        db &H00,&H00,&H0D,&H2B      ; line 9, bits 12-15: 81 Enter, 76 '+'

; Texts, zero-terminated.

msg_banner:
        db &H44,&H72,&H61,&H76      ; "Drav"
        db &H69,&H6B,&H20,&H64      ; "ik d"
        db &H65,&H6D,&H6F,&H20      ; "emo "
        db &H31,&H2E,&H30,&H00      ; "1.0" (end)

msg_ready:
        db &H54,&H79,&H70,&H65      ; "Type"
        db &H20,&H44,&H49,&H52      ; " DIR"
        db &H2C,&H20,&H54,&H49      ; ", TI"
        db &H4D,&H45,&H20,&H6F      ; "ME o"
        db &H72,&H20,&H53,&H45      ; "r SE"
        db &H4E,&H44,&H20,&H74      ; "ND t"
        db &H65,&H78,&H74,&H00      ; "ext" (end)

msg_prompt:
        db &H3E,&H20,&H00           ; "> " (end)

msg_help:
        db &H43,&H6F,&H6D,&H6D      ; "Comm"
        db &H61,&H6E,&H64,&H73      ; "ands"
        db &H3A,&H20,&H44,&H49      ; ": DI"
        db &H52,&H20,&H54,&H49      ; "R TI"
        db &H4D,&H45,&H20,&H53      ; "ME S"
        db &H45,&H4E,&H44,&H20      ; "END "
        db &H52,&H45,&H43,&H56      ; "RECV"
        db &H00                     ; "" (end)

msg_nofiles:
        db &H4E,&H6F,&H20,&H66      ; "No f"
        db &H69,&H6C,&H65,&H73      ; "iles"
        db &H00                     ; "" (end)

msg_diskerr:
        db &H44,&H69,&H73,&H6B      ; "Disk"
        db &H20,&H65,&H72,&H72      ; " err"
        db &H6F,&H72,&H00           ; "or" (end)

msg_time:
        db &H54,&H4D,&H20,&H00      ; "TM " (end)

msg_recv:
        db &H52,&H65,&H63,&H65      ; "Rece"
        db &H69,&H76,&H69,&H6E      ; "ivin"
        db &H67,&H2C,&H20,&H61      ; "g, a"
        db &H6E,&H79,&H20,&H6B      ; "ny k"
        db &H65,&H79,&H20,&H73      ; "ey s"
        db &H74,&H6F,&H70,&H73      ; "tops"
        db &H00                     ; "" (end)

msg_received:
        db &H44,&H6F,&H6E,&H65      ; "Done"
        db &H00                     ; "" (end)

msg_sent:
        db &H53,&H65,&H6E,&H74      ; "Sent"
        db &H00                     ; "" (end)

word_dir:
        db &H44,&H49,&H52,&H00      ; "DIR" (end)

word_time:
        db &H54,&H49,&H4D,&H45      ; "TIME"
        db &H00                     ; "" (end)

word_send:
        db &H53,&H45,&H4E,&H44      ; "SEND"
        db &H00                     ; "" (end)

word_recv:
        db &H52,&H45,&H43,&H56      ; "RECV"
        db &H00                     ; "" (end)

; ------------------------------------------------------------------ RAM
;
; Labels only: the firmware sets up everything here itself.

        org &H18000
text_buf:                       ; the screen: 4 rows x 32 characters
        org &H18010
text_right:                     ; row 0, column 16: chip 1's first character
        org &H18020
text_row1:
        org &H18060
text_row3:
        org &H1807F
text_last:
        org &H18080
line_buf:                       ; the command line, zero-terminated
        org &H180C0
dir_entry:                      ; a listing entry from the drive, 20 bytes:
dir_name:                       ; name, 8 characters
        org &H180C8
dir_ext:                        ; extension, 3 characters
        org &H180CF
dir_size:                       ; size, 32 bits
        org &H180D4
dir_left:                       ; listing entries still to show
        org &H18100
key_ring:                       ; 16 key indices from the key interrupt
        org &H18110
key_head:                       ; the slot the interrupt fills next
        org &H18111
key_tail:                       ; the slot the main loop takes next
        org &H18112
blink_phase:                    ; 1 while the cursor is shown
        org &H1FC00
user_stack_top:
        org &H1FF00
stack_top:
