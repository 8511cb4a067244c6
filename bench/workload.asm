; Benchmark workload for dravik-cli bench: the kind of work a BASIC
; interpreter's inner loops do, over and over, with the LCD timer
; interrupt running.
;
; Memory: code in segment 0 (reset and interrupt vectors in the 16-bit-wide
; ROM, the rest in byte-wide ROM from &H0C00); stack, IX and IZ data in
; segment 1, which holds the RAM at offsets &H6000-&HFFFF.

        wide
        org &H00000
        jp main                 ; reset
        org &H00032
        jp lcd_tick             ; LCD timer, source &H01

        bytewide
        org &H00C00
main:   pst ua,&H54             ; code segment 0; stack, IX and IZ segment 1
        pre ss,&H8000
        pre us,&H9000
        ppo &HC7                ; controllers running, timer on, both enables, command
        stl &H14                ; display on
        pst ie,&H08             ; LCD timer interrupt enabled
        psr sx,0                ; $sx names $0, $sy $1
        psr sy,1
        ld $0,&H00
        ld $1,&H00
        ldw $8,&H4567           ; decimal operand &H01234567 in $8..$11 ...
        ldw $10,&H0123
        ldw $12,&H0000          ; ... &H00000000 in $12..$15
        ldw $14,&H0000
        ldw $16,&H0000          ; decimal accumulator in $16..$23
        ldw $18,&H0000
        ldw $20,&H0000
        ldw $22,&H0000
        ldw $28,&H8003          ; LCD command 3 (draw), chip 0, op 4 ...
        ldw $30,&H0000          ; ... at address 0; $30, $31 are free

; Fill a line buffer with a program line: "PRINPRINT A:".
        pre ix,&H7000
        ld $24,&H50             ; P
        ld $25,&H52             ; R
        ld $26,&H49             ; I
        ld $27,&H4E             ; N
        stim $24,(ix+$sx),4
        stim $24,(ix+$sx),4
        ld $24,&H54             ; T
        ld $25,&H20             ; blank
        ld $26,&H41             ; A
        ld $27,&H3A             ; :
        stim $24,(ix+$sx),4

loop:
; Accumulate: decimal addition and subtraction over 8-byte numbers, as the
; interpreter's floating-point routines do digit pair by digit pair.
        adbm $16,$8,8
        adbm $16,$8,8
        sbbm $16,$12,8
        adbm $16,&H01,4
        cal add_sub

; Tokenise: walk the line buffer through IX, one byte at a time, until the
; statement separator.
        pre ix,&H7000
        ld $2,&H10              ; at most 16 characters
scan:   ldi $3,(ix+$sx)         ; next character; $sx is 0
        sbc $3,&H3A             ; ":" ends the statement
        jr z,scanned
        sbc $3,&H20             ; blanks are skipped
        jr z,skip
        ad $4,$3                ; a running hash of the token
        xr $4,&H5A
skip:   sb $2,&H01
        jr nz,scan
scanned:

; Variables: 16-bit loads and stores through IZ, pushes and pops.
        pre iz,&H7200
        ldw $5,(iz+$sx)
        adw $5,$8
        stw $5,(iz+$sx)
        phsw $6
        ppsw $5
        sbw $5,$10
        jr c,no_carry
        adw $5,$8
no_carry:

; Strings: copy the line buffer to the work area.
        pre ix,&H7000
        pre iy,&H700F
        pre iz,&H7400
        bup

; Screen: draw the four characters of the accumulator's low digits.
        ppo &HC7                ; command: draw at the start of row 0
        stlm $28,3
        ppo &HC6                ; data
        stlm $16,4
        ld $29,&H00

; Count down and go round again.
        ad $30,&H01
        jr nz,loop
        ad $31,&H01
        jp loop

; A subroutine: 16-bit and 8-bit arithmetic on the work registers.
add_sub:
        adw $24,$26
        an $24,&H7F
        or $25,&H01
        rtn

; The LCD timer interrupt: counts its ticks.
lcd_tick:
        ad $1,&H01
        rtni
