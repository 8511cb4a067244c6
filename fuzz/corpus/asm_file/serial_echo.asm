; Sends back every byte the serial interface receives.
        wide
        org &H00000
        jp start
        bytewide
        org &H00C00
start:
        pst ua,&HD4             ; IZ in segment 3, the I/O segment ...
        pst ib,&H00             ; ... with the common area off
        pre iz,&H0000
        ld $0,&H1C              ; mode: 94 cycles a bit, 9-bit frames
        st $0,(iz+0)
        ld $0,&H03              ; control: transmitter and receiver on
        st $0,(iz+1)
wait_byte:
        ld $1,(iz+0)
        anc $1,&H02             ; a received byte is ready
        jr z,wait_byte
        ld $0,(iz+2)
        st $0,(iz+3)
wait_sent:
        ld $1,(iz+0)
        anc $1,&H01
        jr nz,wait_sent
        jr wait_byte
